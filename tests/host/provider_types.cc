// Prints what zelt::Provider() declares, straight from the definition, as
// {"settings": [...], "resources": {type: [attribute, ...]},
// "data_sources": {...}}, so the real-host suite can check the host's view
// of the schema against it.
#include <iostream>

#include <nlohmann/json.hpp>

#include "zelt/provider.h"

namespace {

nlohmann::json Names(const framework::SchemaMap& schema) {
  nlohmann::json names = nlohmann::json::array();
  for (const auto& [name, _] : schema) names.push_back(name);
  return names;
}

}  // namespace

int main() {
  framework::ProviderDefinition definition = zelt::Provider();
  nlohmann::json out = {{"settings", Names(definition.settings)},
                        {"resources", nlohmann::json::object()},
                        {"data_sources", nlohmann::json::object()}};
  for (const auto& [name, type] : definition.resources) out["resources"][name] = Names(type.schema);
  for (const auto& [name, type] : definition.data_sources) out["data_sources"][name] = Names(type.schema);
  std::cout << out.dump() << "\n";
  return 0;
}
