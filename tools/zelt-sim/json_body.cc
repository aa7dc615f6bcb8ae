/*
 * Checks a request body against the fields a handler expects and collects at most one error along
 * the way. The constructor or Nested fills doc_, the typed readers fetch from it through Field,
 * and each failure goes through Fail, which ignores all but the first. ReadFields drives those
 * readers from a table of FieldSpec and builds a record, which WithNulls can pad or MergeChanges
 * can apply to an existing one. An empty optional therefore means either absent or wrong, and only
 * ok() tells the two apart.
 */
#include "zelt-sim/json_body.h"

namespace zeltsim {

BodyReader::BodyReader(const std::string& body, bool body_required) {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
    if (body_required) Fail("Missing request body");
    // doc_ keeps its default empty object, so later reads simply find no fields.
    return;
  }
  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    Fail("Invalid JSON received");
  } else if (!parsed.is_object()) {
    Fail("Invalid JSON received: the body must be an object");
  } else {
    doc_ = std::move(parsed);
  }
}

BodyReader BodyReader::Nested(const Json& object, const std::string& prefix) {
  BodyReader reader;
  reader.prefix_ = prefix;
  if (object.is_object()) {
    reader.doc_ = object;
  } else if (!object.is_null()) {
    // Null is let through as an object without fields, so an optional nested object that was not
    // sent is no error by itself.
    reader.Fail("Invalid parameter " + prefix + ": expected an object");
  }
  return reader;
}

void BodyReader::Fail(const std::string& message) {
  if (!error_) error_ = ErrorReply(400, message);
}

bool BodyReader::Has(const std::string& key) const {
  // doc_ is an object in every case, since only values checked with is_object() are assigned to
  // it; the key lookups here rely on that.
  auto it = doc_.find(key);
  return it != doc_.end() && !it->is_null();
}

bool BodyReader::Present(const std::string& key) const { return doc_.contains(key); }

const Json* BodyReader::Field(const std::string& key, bool required) {
  auto it = doc_.find(key);
  if (it == doc_.end() || it->is_null()) {
    if (required) Fail("Missing parameter " + prefix_ + key);
    return nullptr;
  }
  // The pointer leads into doc_, so it is good only while this reader lives and doc_ is unchanged;
  // the typed readers copy the value out at once.
  return &*it;
}

void BodyReader::WrongKind(const std::string& key, const char* kind) {
  Fail("Invalid parameter " + prefix_ + key + ": expected " + kind);
}

std::optional<std::string> BodyReader::String(const std::string& key, bool required) {
  const Json* v = Field(key, required);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    WrongKind(key, "a string");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<int64_t> BodyReader::Int(const std::string& key, bool required) {
  const Json* v = Field(key, required);
  if (v == nullptr) return std::nullopt;
  // The JSON type decides, not the numeric value: 3 passes, while 3.0 and "3" are refused.
  if (!v->is_number_integer()) {
    WrongKind(key, "an integer");
    return std::nullopt;
  }
  return v->get<int64_t>();
}

std::optional<bool> BodyReader::Bool(const std::string& key, bool required) {
  const Json* v = Field(key, required);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) {
    WrongKind(key, "a boolean");
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::vector<std::string>> BodyReader::StringList(const std::string& key,
                                                               bool required) {
  const Json* v = Field(key, required);
  if (v == nullptr) return std::nullopt;
  std::vector<std::string> out;
  if (v->is_array()) {
    for (const Json& item : *v) {
      if (!item.is_string()) {
        WrongKind(key, "a list of strings");
        // One wrong item refuses the whole list. An empty array is different: it returns a list
        // with no items, not nullopt.
        return std::nullopt;
      }
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  WrongKind(key, "a list of strings");
  return std::nullopt;
}

std::optional<std::string> BodyReader::Enum(const std::string& key,
                                            const std::vector<std::string>& allowed,
                                            bool required) {
  std::optional<std::string> value = String(key, required);
  // String has already recorded any missing or wrong-kind error, so nothing is added here.
  if (!value) return std::nullopt;
  for (const std::string& a : allowed) {
    if (a == *value) return value;
  }
  std::string list;
  for (const std::string& a : allowed) list += (list.empty() ? "" : ", ") + a;
 Fail("Invalid value for parameter " + prefix_ + key + ": " + *value + " (allowed: " + list + ")");
  return std::nullopt;
}

}  // namespace zeltsim

namespace zeltsim {

Json ReadFields(BodyReader& in, const std::vector<FieldSpec>& fields, bool partial) {
  Json out = Json::object();
  for (const FieldSpec& field : fields) {
    bool required = field.required && !partial;
    // Has is false for both an absent field and a null one; Present separates them below. For an
    // optional field, absent leaves no key in the result, while null is copied as null so that
    // MergeChanges can clear the old value.
    if (!in.Has(field.key)) {
      // An update may leave a required field out, but cannot clear it.
      if (required || (field.required && in.Present(field.key))) {
        in.Fail(std::string("Missing parameter ") + field.key);
      } else if (in.Present(field.key)) {
        out[field.key] = nullptr;
      }
      continue;
    }
    // The field is known to be present and not null here, so the readers are called without
    // `required`. A value of the wrong kind leaves its key out of the result and the error in
    // `in`, so the caller must test in.ok() before using the record.
    switch (field.kind) {
      case FieldKind::kString:
        if (auto v = field.allowed.empty() ? in.String(field.key) : in.Enum(field.key, field.allowed)) {
          out[field.key] = *v;
        }
        break;
      case FieldKind::kInt:
        if (auto v = in.Int(field.key)) out[field.key] = *v;
        break;
      case FieldKind::kBool:
        if (auto v = in.Bool(field.key)) out[field.key] = *v;
        break;
      case FieldKind::kStringList:
        if (auto v = in.StringList(field.key)) out[field.key] = *v;
        break;
      case FieldKind::kObject:
        if (!in.document()[field.key].is_object()) {
          in.Fail(std::string("Invalid parameter ") + field.key + ": expected an object");
        } else {
          out[field.key] = in.document()[field.key];
        }
        break;
    }
  }
  return out;
}

Json WithNulls(const std::vector<FieldSpec>& fields, const Json& given) {
  Json out = Json::object();
  for (const FieldSpec& field : fields) out[field.key] = nullptr;
  // The given values go in after the nulls and overwrite them; members of `given` that are not in
  // `fields` are kept too.
  out.update(given);
  return out;
}

void MergeChanges(Json& target, const Json& changes) {
  // The merge is one level deep: a nested object in `changes` replaces the old one whole.
  for (auto it = changes.begin(); it != changes.end(); ++it) target[it.key()] = it.value();
}

}  // namespace zeltsim
