// Type definitions: what a provider declares to the framework. A provider
// definition holds its settings, its resource, data-source and list types,
// its functions, the moves it accepts between its types, and the configure
// callback whose result every later callback receives as `meta`.
#ifndef ZELT_FRAMEWORK_RESOURCE_H_
#define ZELT_FRAMEWORK_RESOURCE_H_

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "base/status.h"
#include "framework/function.h"
#include "framework/list.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/timeouts.h"

namespace framework {

// `meta` is the provider value returned by the configure callback.
using CrudFunc = std::function<base::Status(ResourceData& data, const std::any& meta)>;

// Called with fresh data whose id is the user's import text; may fill
// attributes or rewrite the id. The framework then runs the read callback.
using ImportFunc = std::function<base::Status(ResourceData& data, const std::any& meta)>;

// An importer that leaves the data unchanged.
ImportFunc ImportPassthrough();

// The attributes that together name a type's remote object, for hosts that
// keep an identity beside the state (import by identity, `terraform query`).
// Each names a top-level string, int or bool attribute of the schema, or
// "id"; the identity is those values of the state:
//
//   type.identity = Identity::Of({"zone", "id"});
//   type.identity = Identity::Of({"id"}).Optional("serial");
//
// Read answers with the identity of the new state and refuses one whose
// known parts differ from the stored identity (another object under the same
// id). An import by identity puts the given attributes into fresh data and
// the host reads next, as after an import by id.
struct IdentityAttribute {
  std::string name;
  bool required_for_import = true;  // else the user may leave it out
};

struct Identity {
  std::vector<IdentityAttribute> attributes;  // empty: the type has none
  int64_t version = 0;  // bumped when the attributes change
  // For an identity without "id": called on fresh data holding the
  // identity's attributes, it sets the id (and may fill more).
  ImportFunc set_id;

  static Identity Of(std::initializer_list<std::string> required_for_import);
  Identity& Optional(std::string name);
  bool declared() const { return !attributes.empty(); }
  bool Has(const std::string& name) const;
};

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
  Identity identity;
  // How long its waits may take: users set them in its `timeouts` block,
  // which exists only when one is declared (timeouts.h).
  Timeouts timeouts;
};

// A data source's read starts from the configuration alone; an id it leaves
// empty becomes "-".
struct DataSourceType {
  SchemaMap schema;
  CrudFunc read;
  std::string description;  // one sentence for users: what the type reads
  std::string deprecation_message;
};

// Lists the objects of a managed type for `terraform query`, filtered by the
// user's `config { }` block (see list.h). The list type is named after the
// managed type it lists, which must declare an identity.
struct ListResourceType {
  SchemaMap schema;  // the `config { }` block
  ListFunc list;
  std::string description;
};

// A `moved` block from one of the provider's types to another that the
// provider accepts: the state moves as stored, through the same reading as
// a state stored by an earlier version, into the target's schema. Pairs of
// types sharing a schema (an alias and its main type) lose nothing.
struct ResourceMove {
  std::string from;
  std::string to;
};

using ConfigureFunc = std::function<base::Result<std::any>(ResourceData& settings)>;

// Fields have initializers so that a definition may name only some:
// ProviderDefinition{.resources = {...}}.
struct ProviderDefinition {
  SchemaMap settings = {};
  std::map<std::string, ResourceType> resources = {};
  std::map<std::string, DataSourceType> data_sources = {};
  std::map<std::string, ListResourceType> list_resources = {};
  std::map<std::string, Function> functions = {};  // called provider::NAME::KEY(...)
  std::vector<ResourceMove> moves = {};
  // The provider's own source addresses as hosts write them
  // ("registry.terraform.io/zelt/zelt"): moves come only from these.
  std::vector<std::string> addresses = {};
  ConfigureFunc configure = {};
  std::string description = {};  // what the provider manages, for users
  // The detail of the diagnostic a callback's error becomes (what a support
  // desk needs to trace it); empty for none.
  std::function<std::string(const base::Status& error)> error_detail = {};
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_RESOURCE_H_
