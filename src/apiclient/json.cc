#include "apiclient/json.h"

#include <strings.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"

namespace apiclient::json {
namespace {

// The dumper never emits these outside strings, so escaping them in the
// whole text escapes exactly the string contents.
std::string EscapeHtmlSensitive(std::string text) {
  size_t extra = 0;
  for (char c : text) {
    if (c == '<' || c == '>' || c == '&') extra += 5;
  }
  if (extra == 0) return text;
  std::string out;
  out.reserve(text.size() + extra);
  for (char c : text) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

template <class Json>
std::string DumpCompact(const Json& value) {
  return EscapeHtmlSensitive(
      value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace));
}

size_t FirstInvalidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = base::DecodeUtf8(text, i);
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

// An answer with a stray byte in some text still decodes; each invalid byte
// becomes U+FFFD, as the encoder does. Outside strings such bytes are a
// syntax error either way.
std::string ReplaceInvalidUtf8(std::string_view text, size_t first_bad) {
  std::string out(text.substr(0, first_bad));
  out.reserve(text.size() + 8);
  for (size_t i = first_bad; i < text.size();) {
    const size_t length = base::DecodeUtf8(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

// The parser quotes the text around the fault ("; last read: '...'"); an
// answer may hold a password there, so errors keep only the position and
// what the parser expected. That comes last and is one of the parser's
// token names: a text of the answer that merely looks like it stays out.
std::string WithoutLastRead(std::string_view what) {
  constexpr std::string_view kLastRead = "; last read: '";
  const size_t start = what.find(kLastRead);
  if (start == std::string_view::npos) return std::string(what);
  std::string out(what.substr(0, start));
  static constexpr std::string_view kTokens[] = {
      "<uninitialized>", "true literal", "false literal",   "null literal", "string literal",
      "number literal",  "'['",          "'{'",             "']'",          "'}'",
      "':'",             "','",          "<parse error>",   "end of input", "'[', '{', or a literal",
      "unknown token"};
  for (std::string_view token : kTokens) {
    const std::string expected = "'; expected " + std::string(token);
    if (what.size() >= expected.size() && what.substr(what.size() - expected.size()) == expected) {
      out.append(expected.substr(1));
      break;
    }
  }
  return out;
}

}  // namespace

std::string Dump(const nlohmann::ordered_json& value) { return DumpCompact(value); }
std::string Dump(const nlohmann::json& value) { return DumpCompact(value); }

base::Result<nlohmann::json> Parse(std::string_view text) {
  // The parser takes a NUL byte for the end of the text and would accept
  // whatever follows it; JSON has no raw NUL anywhere, strings included.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    const size_t line_start = text.rfind('\n', nul);
    const int64_t line = 1 + std::count(text.begin(), text.begin() + nul, '\n');
    const int64_t column = line_start == std::string_view::npos ? nul + 1 : nul - line_start;
    return base::Status::Error(base::Format(
        "invalid JSON: parse error at line %d, column %d: syntax error - NUL byte", {line, column}));
  }
  try {
    const size_t bad = FirstInvalidUtf8(text);
    if (bad == std::string_view::npos) return nlohmann::json::parse(text.begin(), text.end());
    const std::string repaired = ReplaceInvalidUtf8(text, bad);
    return nlohmann::json::parse(repaired.begin(), repaired.end());
  } catch (const nlohmann::json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string_view what = e.what();
    if (const size_t end = what.find("] "); !what.empty() && what[0] == '[' &&
                                            end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
    return base::Status::Error("invalid JSON: " + WithoutLastRead(what));
  }
}

namespace detail {

std::string_view KindName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "number";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    default: return "null";
  }
}

base::Status TypeError(std::string_view what, std::string_view where, std::string_view type) {
  std::string text = "json: cannot unmarshal ";
  text.append(what);
  text.append(" into ");
  text.append(where.empty() ? std::string_view("value") : where);
  text.append(" of type ");
  text.append(type);
  return base::Status::Error(std::move(text));
}

base::Status DecodeInteger(const nlohmann::json& in, std::string_view where,
                           std::string_view type, int64_t min, uint64_t max,
                           int64_t* as_signed, uint64_t* as_unsigned) {
  if (in.is_number_unsigned()) {
    const uint64_t v = in.get<uint64_t>();
    if (v <= max) {
      *as_unsigned = v;
      *as_signed = static_cast<int64_t>(v);
      return {};
    }
  } else if (in.is_number_integer()) {
    const int64_t v = in.get<int64_t>();
    if (v >= min && (v < 0 || static_cast<uint64_t>(v) <= max)) {
      *as_signed = v;
      *as_unsigned = static_cast<uint64_t>(v);
      return {};
    }
  } else if (!in.is_number_float()) {
    return TypeError(KindName(in), where, type);
  }
  // Out of range, or a fraction or exponent: never rounded into the field.
  return TypeError("number " + in.dump(), where, type);
}

}  // namespace detail

ObjectReader::ObjectReader(const nlohmann::json& value, std::string_view record)
    : record_(record) {
  if (value.is_object()) {
    object_ = &value;
  } else if (!value.is_null()) {
    status_ = detail::TypeError(detail::KindName(value), {}, record_);
  }
}

const nlohmann::json* ObjectReader::Find(std::string_view key) const {
  if (object_ == nullptr) return nullptr;
  if (auto it = object_->find(key); it != object_->end()) return &*it;
  for (auto it = object_->begin(); it != object_->end(); ++it) {
    const std::string& name = it.key();
    if (name.size() == key.size() && strncasecmp(name.data(), key.data(), key.size()) == 0) {
      return &*it;
    }
  }
  return nullptr;
}

std::string ObjectReader::Where(std::string_view key) const {
  std::string where = "field ";
  where += record_;
  where += '.';
  where += key;
  return where;
}

}  // namespace apiclient::json
