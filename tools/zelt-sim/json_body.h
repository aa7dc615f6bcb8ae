// Reads a JSON request body field by field the way the API checks its
// input: a malformed document, a missing required field or a value of the
// wrong kind is a 400 answer. The first problem is kept; later reads return
// defaults, so handlers read everything and test ok() once.
#ifndef ZELTSIM_JSON_BODY_H_
#define ZELTSIM_JSON_BODY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zelt-sim/request.h"

namespace zeltsim {

class BodyReader {
 public:
  // An empty body counts as an empty object unless `body_required`.
  explicit BodyReader(const std::string& body, bool body_required = true);
  // A nested object of a body (e.g. a probe), with field names prefixed in
  // messages.
  static BodyReader Nested(const Json& object, const std::string& prefix);

  bool ok() const { return !error_.has_value(); }
  SimResponse error() const { return *error_; }
  // Records a problem found by the handler itself (same 400 shape).
  void Fail(const std::string& message);

  bool Has(const std::string& key) const;  // present and not null
  bool Present(const std::string& key) const;  // present, null included

  std::optional<std::string> String(const std::string& key, bool required = false);
  std::optional<int64_t> Int(const std::string& key, bool required = false);
  std::optional<bool> Bool(const std::string& key, bool required = false);
  std::optional<std::vector<std::string>> StringList(const std::string& key,
                                                     bool required = false);
  // Value restricted to a fixed list (null or absent passes unless required).
  std::optional<std::string> Enum(const std::string& key, const std::vector<std::string>& allowed,
                                  bool required = false);
  const Json& document() const { return doc_; }

 private:
  const Json* Field(const std::string& key, bool required);
  void WrongKind(const std::string& key, const char* kind);

  BodyReader() = default;

  Json doc_ = Json::object();
  std::string prefix_;
  std::optional<SimResponse> error_;
};

// Declarative reading of a record's fields, shared by the API families.
enum class FieldKind { kString, kInt, kBool, kStringList, kObject };
struct FieldSpec {
  const char* key;
  FieldKind kind;
  bool required = false;
  std::vector<std::string> allowed = {};  // for strings: the accepted values
};

// The listed fields that the body holds, checked; an explicit null stays
// null. With `partial` (an update) required fields may be left out, but not
// sent as null.
Json ReadFields(BodyReader& in, const std::vector<FieldSpec>& fields, bool partial = false);

// A record with every field of `fields` null, then the given values: how
// the API answers the fields it was not given.
Json WithNulls(const std::vector<FieldSpec>& fields, const Json& given);

// Copies every member of `changes` into `target`, null included: for the
// updates where a member left out means "leave as it is" and a null means
// "clear it".
void MergeChanges(Json& target, const Json& changes);

}  // namespace zeltsim

#endif  // ZELTSIM_JSON_BODY_H_
