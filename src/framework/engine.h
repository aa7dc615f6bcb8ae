// The engine runs a provider definition the way the host's protocol expects:
// validation, configuration, planning, apply, refresh, import, data-source
// reads, identities, moves between types, listings and function calls. The protocol server decodes the host's messages into Values, calls
// the engine and encodes its answers; the engine knows nothing of the wire.
//
// All state, configuration and plan values are objects typed by the type's
// schema plus the "id" attribute: every attribute present (null when unset),
// blocks as lists or sets of objects; a type that declares timeouts also has
// its `timeouts` block, an object of texts (left out when not set). An identity is an object holding the
// type's identity attributes, null for a type without one or for no object.
// Methods are safe to call concurrently once Configure has returned.
#ifndef ZELT_FRAMEWORK_ENGINE_H_
#define ZELT_FRAMEWORK_ENGINE_H_

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/diagnostics.h"
#include "framework/resource.h"
#include "framework/value.h"

namespace framework {

class Engine {
 public:
  // Checks the definition's schemas and callback tables; an inconsistent
  // definition is a programming error and aborts with a message on stderr.
  explicit Engine(ProviderDefinition definition);
  // An engine that is already configured with `meta` (tests).
  Engine(ProviderDefinition definition, std::any meta);

  const ProviderDefinition& definition() const { return definition_; }

  struct PrepareResult {
    Value prepared_config;
    Diagnostics diagnostics;
  };
  // Applies setting defaults (environment included) and validates settings.
  PrepareResult PrepareProviderConfig(const Value& config) const;

  // Required attributes (after environment defaults), validators on known
  // values, block counts, and warnings for a deprecated type or a deprecated
  // attribute that is set ("%q: [DEPRECATED] %s").
  Diagnostics ValidateResourceConfig(const std::string& type, const Value& config) const;
  Diagnostics ValidateDataSourceConfig(const std::string& type, const Value& config) const;

  // Runs the configure callback once; later callbacks receive its result.
  // `host_version` is what the host says of itself (ResourceData::HostVersion).
  Diagnostics Configure(const Value& config, const std::string& host_version = "");

  struct ReadResult {
    Value new_state;  // null when the object is gone
    std::string private_data;
    Value identity;
    Diagnostics diagnostics;
  };
  // A read whose object's identity differs from `current_identity` (the
  // stored one, null when none) in a part that is set has found another
  // object under the same id: an error, and the stored state stays.
  ReadResult ReadResource(const std::string& type, const Value& current_state, const std::string& private_data,
                          const Value& current_identity = Value()) const;

  struct PlanResult {
    Value planned_state;  // null when the plan destroys the object
    std::vector<AttributePath> requires_replace;
    std::string planned_private;
    // May hold unknowns for a new object (create or replace), never for an
    // object changed in place.
    Value planned_identity;
    Diagnostics diagnostics;
  };
  // `prior_state` null: create. `proposed_new_state` null: destroy.
  // Defaults (fixed and environment) fill the configuration, then required
  // attributes are checked. On create, computed values left unset are
  // unknown; on update a computed (or optional+computed) attribute left out
  // keeps its prior value, and a change of a forces-replacement attribute is
  // listed in `requires_replace` and makes those values unknown again.
  // Unknown configuration values stay unknown. Private data passes through.
  PlanResult PlanResourceChange(const std::string& type, const Value& prior_state,
                                const Value& proposed_new_state, const Value& config,
                                const std::string& prior_private) const;

  struct ApplyResult {
    Value new_state;  // null after destroy, or after a create that recorded nothing
    std::string private_data;
    Value identity;
    Diagnostics diagnostics;
  };
  // Runs delete, create (prior without id) or update as planned; values
  // still unknown afterwards become null.
  ApplyResult ApplyResourceChange(const std::string& type, const Value& prior_state,
                                  const Value& planned_state, const Value& config,
                                  const std::string& planned_private) const;

  struct ImportedResource {
    std::string type;
    Value state;
    std::string private_data;
    Value identity;
  };
  struct ImportResult {
    std::vector<ImportedResource> imported;
    Diagnostics diagnostics;
  };
  // Runs the importer on fresh data holding `id`; the host reads next.
  ImportResult ImportResourceState(const std::string& type, const std::string& id) const;
  // Fresh data holding the identity's attributes (the id from "id" or the
  // identity's set_id); the host reads next.
  ImportResult ImportResourceStateByIdentity(const std::string& type, const Value& identity) const;

  // The identity of `state` for a type; null without one.
  Value IdentityOf(const std::string& type, const Value& state) const;

  // Whether a `moved` block from `source_type` of the provider at
  // `source_address` to `target_type` is one the definition accepts; the
  // errors say why not.
  Diagnostics CheckMove(const std::string& source_address, const std::string& source_type,
                        const std::string& target_type) const;

  Diagnostics ValidateListResourceConfig(const std::string& type, const Value& config) const;
  // Runs the list callback; every result and error goes to `sink`. At most
  // `limit` results are sent.
  void ListResource(const std::string& type, const Value& config, bool include_resource_object, int64_t limit,
                    ListSink sink) const;

  struct FunctionResult {
    Value result;
    std::string error;  // empty on success
    std::optional<size_t> argument;  // the argument the error is tied to
  };
  FunctionResult CallFunction(const std::string& name, const std::vector<Value>& arguments) const;

  struct DataSourceResult {
    Value state;
    Diagnostics diagnostics;
  };
  DataSourceResult ReadDataSource(const std::string& type, const Value& config) const;

  // The provider value, once configured.
  std::any meta() const;

 private:
  ApplyResult Apply(const std::string& type, const Value& prior_state, const Value& planned_state,
                    const Value& config, const std::string& planned_private) const;

  ProviderDefinition definition_;
  mutable std::mutex mu_;
  std::any meta_;  // guarded by mu_
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_ENGINE_H_
