// Prints what zelt::Provider() declares, straight from the definition, so
// the real-host suite can check the host's view of the schema against it:
//
//   {"description": the provider's,
//    "settings": {name: attribute, ...},
//    "resources": {type: {"description": text, "deprecated": message, "alias_of": name,
//                         "attributes": {...}, "timeouts": {...}}, ...},
//    "data_sources": {...},
//    "id": attribute}
//
// where "id" is the attribute the framework adds to every type and
// "alias_of" names the current type a deprecated name stands for (empty for
// a current name), and "timeouts" holds the attributes of a resource's
// `timeouts` block (none when it declares no timeouts): the suites take the
// provider's types from here, never from a list of their own.
//
// An attribute is {"kind", "element" (a kind, or {"block": {...}}),
// "required", "optional", "computed", "sensitive", "env_default", "env_fallback",
// "description", "deprecated", "min_items", "max_items"}.
#include <iostream>

#include <nlohmann/json.hpp>

#include "framework/schema_value.h"
#include "framework/timeouts.h"
#include "zelt/provider.h"

namespace {

using framework::KindName;

nlohmann::json Attributes(const framework::SchemaMap& schema);

nlohmann::json AttributeJson(const framework::Attribute& a) {
  nlohmann::json out = {
      {"kind", KindName(a.kind)},     {"required", a.required},
      {"optional", a.optional},       {"computed", a.computed},
      {"sensitive", a.sensitive},     {"env_default", !a.env_default.empty()},
      {"env_fallback", a.env_fallback.has_value()},
      {"description", a.description}, {"deprecated", a.deprecated},
      {"min_items", a.min_items},     {"max_items", a.max_items},
  };
  if (a.is_block()) {
    out["element"] = {{"block", Attributes(a.element_block->attributes)}};
  } else if (a.element_kind) {
    out["element"] = KindName(*a.element_kind);
  }
  return out;
}

nlohmann::json Attributes(const framework::SchemaMap& schema) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, attribute] : schema) out[name] = AttributeJson(attribute);
  return out;
}

nlohmann::json TimeoutsJson(const framework::ResourceType& type) {
  return Attributes(framework::TimeoutsSchema(type.timeouts));
}
nlohmann::json TimeoutsJson(const framework::DataSourceType&) { return nlohmann::json::object(); }

template <typename Type>
nlohmann::json TypesJson(const std::map<std::string, Type>& types,
                         const std::vector<zelt::RegistryRow<Type>>& rows) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& row : rows) {
    const Type& type = types.at(std::string(row.name));
    const std::string_view main = zelt::MainName(rows, row);
    out[std::string(row.name)] = {{"description", type.description},
                                  {"deprecated", type.deprecation_message},
                                  {"alias_of", main == row.name ? "" : std::string(main)},
                                  {"attributes", Attributes(type.schema)},
                                  {"timeouts", TimeoutsJson(type)}};
  }
  return out;
}

}  // namespace

int main() {
  framework::ProviderDefinition definition = zelt::Provider();
  nlohmann::json out = {{"description", definition.description},
                        {"settings", Attributes(definition.settings)},
                        {"resources", TypesJson(definition.resources, zelt::ResourceRegistry())},
                        {"data_sources", TypesJson(definition.data_sources, zelt::DataSourceRegistry())},
                        {"id", AttributeJson(framework::IdAttribute())}};
  std::cout << out.dump() << "\n";
  return 0;
}
