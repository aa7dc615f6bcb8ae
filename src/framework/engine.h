// The engine runs a provider definition the way the host's protocol expects:
// validation, configuration, planning, apply, refresh, import and data-source
// reads. The protocol server decodes the host's messages into Values, calls
// the engine and encodes its answers; the engine knows nothing of the wire.
//
// All state, configuration and plan values are objects typed by the type's
// schema plus the "id" attribute: every attribute present (null when unset),
// blocks as lists or sets of objects. Methods are safe to call concurrently
// once Configure has returned.
#ifndef ZELT_FRAMEWORK_ENGINE_H_
#define ZELT_FRAMEWORK_ENGINE_H_

#include <any>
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
  Diagnostics Configure(const Value& config);

  struct ReadResult {
    Value new_state;  // null when the object is gone
    std::string private_data;
    Diagnostics diagnostics;
  };
  ReadResult ReadResource(const std::string& type, const Value& current_state,
                          const std::string& private_data) const;

  struct PlanResult {
    Value planned_state;  // null when the plan destroys the object
    std::vector<AttributePath> requires_replace;
    std::string planned_private;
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
  };
  struct ImportResult {
    std::vector<ImportedResource> imported;
    Diagnostics diagnostics;
  };
  // Runs the importer on fresh data holding `id`; the host reads next.
  ImportResult ImportResourceState(const std::string& type, const std::string& id) const;

  struct DataSourceResult {
    Value state;
    Diagnostics diagnostics;
  };
  DataSourceResult ReadDataSource(const std::string& type, const Value& config) const;

  // The provider value, once configured.
  std::any meta() const;

 private:
  ProviderDefinition definition_;
  mutable std::mutex mu_;
  std::any meta_;  // guarded by mu_
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_ENGINE_H_
