// Listing the objects of a managed type for `terraform query`. The list
// callback finds the objects its configuration selects and adds each one; the
// framework turns them into the host's results, with the identity of each
// and, when the host asks for whole objects, the state the type's own read
// callback gives:
//
//   list.list = [](const ResourceData& config, ListResults& results,
//                  const std::any& meta) -> base::Status {
//     auto ids = FetchIds(config.GetString("zone"), meta);
//     if (!ids.ok()) return ids.status();  // an error result; the listing ends
//     for (const auto& id : *ids) {
//       ResourceData object = results.NewObject();
//       object.SetId(id);
//       object.SetString("zone", config.GetString("zone"));
//       if (!results.Add(std::move(object), id)) break;  // the host has enough
//     }
//     return {};
//   };
#ifndef ZELT_FRAMEWORK_LIST_H_
#define ZELT_FRAMEWORK_LIST_H_

#include <any>
#include <cstdint>
#include <functional>
#include <string>

#include "base/status.h"
#include "framework/diagnostics.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

// One event of a listing as the host receives it.
struct ListEvent {
  Value identity;  // null for an event that only carries diagnostics
  std::string display_name;
  Value object;  // the whole state, when the host asked for it
  Diagnostics diagnostics;
};

// Where a listing's events go. `send` answers false once the host takes no
// more (the call cancelled or its stream broken).
struct ListSink {
  std::function<bool(ListEvent event)> send;
  std::function<bool()> cancelled;  // may be empty
};

class ListResults {
 public:
  // What the framework needs of the listed type.
  struct Listed {
    const SchemaMap* schema = nullptr;
    // The type's read callback on `object`, misuse included.
    std::function<base::Status(ResourceData& object)> read;
    // The identity of a state, and whether every part of it is set.
    std::function<Value(const Value& state)> identity;
  };
  ListResults(Listed listed, bool include_resource_object, int64_t limit, ListSink sink);

  // Fresh data of the listed type for one object found.
  ResourceData NewObject() const;

  // Sends one object under `display_name`. The listed type's read fills it
  // first when the host asks for whole objects or a part of its identity is
  // still unset; an object that read finds gone is skipped. False once the
  // host wants no more results (its limit reached, the call cancelled, or
  // the read failed, which is sent as an error): the callback then returns.
  bool Add(ResourceData object, std::string display_name);

  // A warning for the user, in the stream; false as for Add.
  bool Warn(std::string text);

  bool include_resource_object() const { return include_resource_object_; }
  // True once Add would send nothing more.
  bool Done() const;

  // Ends the listing with the callback's outcome (framework use): an error
  // is sent as an event of its own unless the host went away.
  void Finish(const base::Status& status);

 private:
  bool Send(ListEvent event);

  Listed listed_;
  bool include_resource_object_;
  int64_t limit_;
  int64_t sent_ = 0;
  bool stopped_ = false;  // the host went away or an error was sent
  ListSink sink_;
};

// `config` holds the list type's `config { }` attributes, defaults applied.
using ListFunc = std::function<base::Status(const ResourceData& config, ListResults& results, const std::any& meta)>;

}  // namespace framework

#endif  // ZELT_FRAMEWORK_LIST_H_
