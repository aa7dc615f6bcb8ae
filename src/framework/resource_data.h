// ResourceData: a callback's view of one object (or of the provider
// settings) while the callback runs. Reads see the planned or stored values;
// writes build the new state the framework records when the callback ends.
//
// Keys name top-level attributes ("zone") or reach into nested blocks by
// index ("probe.0.port"). Set-valued attributes are read and written whole;
// their elements come back in the set's order (see set.h).
//
// Mistakes are loud: reading or writing a key the schema does not declare, or
// writing a value of the wrong kind, is recorded in Misuse() (the read gives
// no value, the write is dropped), and the engine fails the callback with it
// once the callback returns. So a read callback is a plain list of Set calls.
#ifndef ZELT_FRAMEWORK_RESOURCE_DATA_H_
#define ZELT_FRAMEWORK_RESOURCE_DATA_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "framework/schema.h"
#include "framework/timeouts.h"
#include "framework/value.h"

namespace framework {

class ResourceData {
 public:
  // `schema` must outlive the data. `state` is the stored state (null for
  // none) and `config` the configuration or plan being applied (null for
  // none); both are objects keyed by attribute name.
  ResourceData(const SchemaMap* schema, Value state, Value config);
  ~ResourceData();
  ResourceData(const ResourceData&);
  ResourceData& operator=(const ResourceData&);
  ResourceData(ResourceData&&) noexcept;
  ResourceData& operator=(ResourceData&&) noexcept;

  // The attribute's value, or its kind's zero value ("", 0, false, empty
  // collection) when it is unset.
  Value Get(std::string_view key) const;
  std::string GetString(std::string_view key) const;
  int64_t GetInt(std::string_view key) const;
  bool GetBool(std::string_view key) const;
  // Set elements (or list elements) as texts, in collection order.
  std::vector<std::string> GetStringList(std::string_view key) const;

  // The value and whether it is present: set, known and not the zero value.
  std::pair<Value, bool> GetOk(std::string_view key) const;

  // Whether the value being applied differs from the stored one, and both.
  bool HasChange(std::string_view key) const;
  std::pair<Value, Value> GetChange(std::string_view key) const;

  // Stores a top-level value; an undeclared key or a value of the wrong kind
  // is recorded as misuse. Sets are hashed and ordered here.
  void Set(std::string_view key, Value value);
  void SetString(std::string_view key, std::string text) { Set(key, Value::String(std::move(text))); }
  void SetInt(std::string_view key, int64_t number) { Set(key, Value::Int(number)); }
  void SetBool(std::string_view key, bool flag) { Set(key, Value::Bool(flag)); }
  void SetStringSet(std::string_view key, const std::vector<std::string>& items);
  void SetStringList(std::string_view key, const std::vector<std::string>& items);

  // What the callback got wrong so far, one text per mistake naming the key,
  // e.g. `reading undeclared attribute "zoen"`. Empty when all is well.
  const std::vector<std::string>& Misuse() const;

  // An empty id means that no object exists.
  const std::string& Id() const;
  void SetId(std::string id);

  // Names top-level attributes whose values the API has certainly taken:
  // call it once the request that sent them succeeded. Should the callback
  // fail later (an update, or any callback in partial mode), these
  // attributes are recorded as the callback leaves them and all others as
  // they were stored before the call, so the host plans the rest again:
  //
  //   if (auto put = client.Put(path, &body); !put.ok()) return put;
  //   data.MarkApplied({"target", "ttl"});
  //   return Read(data, meta);  // a failing read-back keeps target and ttl
  //
  // An undeclared name is recorded as misuse.
  void MarkApplied(std::initializer_list<std::string_view> names);
  bool IsApplied(std::string_view name) const;

  // The last non-empty id set during the call (framework use: a create
  // whose read-back cleared the id still made that object).
  const std::string& LastSetId() const;

  // The configure callback's data only: the host's version as it sent it
  // ("1.15.0"), empty when it sent none.
  const std::string& HostVersion() const;
  void SetHostVersion(std::string version);

  // Set by the framework for the whole run of a create callback.
  bool IsNewResource() const;
  void MarkNewResource(bool is_new);

  // The limit of this callback's waits for `op`: the configured
  // `timeouts.<op>`, else the type's default, with the setting a user
  // raises ("timeouts.create of zelt_x"). Asking for an operation the type
  // declares no timeout for is recorded as misuse.
  framework::WaitLimit WaitLimitFor(Operation op) const;
  // Framework use: the running type's name, its declared timeouts, and its
  // `timeouts` block as configured (or stored; null when not set).
  void SetTimeouts(std::string type, Timeouts defaults, Value configured);

  // While on, an error returned by the callback keeps the stored attributes
  // except those marked applied, and the id as the callback left it. An
  // update works so whether or not it is on.
  void Partial(bool on);
  bool IsPartial() const;

  // The resulting state as an object value with every schema attribute and
  // "id" (framework use).
  Value State() const;

  const SchemaMap& schema() const;

 private:
  struct Rep;
  std::unique_ptr<Rep> rep_;
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_RESOURCE_DATA_H_
