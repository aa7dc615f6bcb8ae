// Type definitions: what a provider declares to the framework. A provider
// definition holds its settings, its resource and data-source types, and the
// configure callback whose result every later callback receives as `meta`.
#ifndef ZELT_FRAMEWORK_RESOURCE_H_
#define ZELT_FRAMEWORK_RESOURCE_H_

#include <any>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"

namespace framework {

// `meta` is the provider value returned by the configure callback.
using CrudFunc = std::function<base::Status(ResourceData& data, const std::any& meta)>;

// Called with fresh data whose id is the user's import text; may fill
// attributes or rewrite the id. The framework then runs the read callback.
using ImportFunc = std::function<base::Status(ResourceData& data, const std::any& meta)>;

// An importer that leaves the data unchanged.
ImportFunc ImportPassthrough();

// A rule over several attributes of a configuration, checked when the host
// validates it (before any plan): an A record's target must be an IPv4
// address. `check` reads the configured values through `config`
// (environment defaults filled in, fixed ones not) and returns OK or the
// error, which the host shows on `attribute`. It runs once every attribute
// in `reads` is known and each attribute passed its own validator; the
// host validates again when unknown values become known.
struct ConfigCheck {
  std::vector<std::string> reads;  // top-level attribute names
  std::string attribute;           // top-level attribute the error concerns
  std::function<base::Status(const ResourceData& config)> check;
};

// How the engine runs a resource's callbacks:
// - create gets fresh data holding the planned values, with IsNewResource()
//   set for its whole run (reads it calls itself included). An error before
//   SetId records nothing; after SetId the object is recorded with the
//   error (the host taints it). Returning without an id and without an
//   error is an error too. The id "0" counts as no id: it is what an answer
//   without one decodes to. A create whose own read-back clears the id it
//   set is recorded under that id with an error, as the object exists.
// - read refreshes a stored object; clearing the id drops it from the state,
//   so the host plans to create it again.
// - update changes an object in place; without one, every change to a
//   configured attribute replaces the object (delete, then create). An
//   update that fails records the prior state, except the attributes it
//   marked applied (ResourceData::MarkApplied) and the id as it left it, so
//   the next plan shows the rest of the change again.
// - delete ends the object; the engine then forgets it.
// - import gets fresh data whose id is the user's text; the host then reads
//   the object as in a refresh.
// In partial mode (ResourceData::Partial) an error in create or read keeps
// the attributes as stored before the call (none for a create), except
// those marked applied, with the id as the callback left it.
struct ResourceType {
  SchemaMap schema;
  CrudFunc create;
  CrudFunc read;
  CrudFunc update;  // empty: every attribute forces replacement
  CrudFunc delete_;
  ImportFunc import;  // empty: import is refused
  std::vector<ConfigCheck> config_checks;
  std::string description;  // one sentence for users: what an object of the type is
  std::string deprecation_message;
};

// A data source's read starts from the configuration alone; an id it leaves
// empty becomes "-".
struct DataSourceType {
  SchemaMap schema;
  CrudFunc read;
  std::string description;  // one sentence for users: what the type reads
  std::string deprecation_message;
};

using ConfigureFunc = std::function<base::Result<std::any>(ResourceData& settings)>;

struct ProviderDefinition {
  SchemaMap settings;
  std::map<std::string, ResourceType> resources;
  std::map<std::string, DataSourceType> data_sources;
  ConfigureFunc configure;
  std::string description;  // what the provider manages, for users
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_RESOURCE_H_
