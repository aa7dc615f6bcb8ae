// The Zelt provider: its settings, its resource and data-source types, and
// the configure callback that builds the provider value (a Config, see
// config.h).
#ifndef ZELT_ZELT_PROVIDER_H_
#define ZELT_ZELT_PROVIDER_H_

#include <any>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "framework/resource.h"
#include "framework/resource_data.h"
#include "zelt/config.h"

namespace zelt {

framework::ProviderDefinition Provider();

// Builds the provider value from the provider settings: a
// std::shared_ptr<const Config> inside the std::any.
base::Result<std::any> ConfigureProvider(framework::ResourceData& settings);

// The first half of ConfigureProvider: the Config as the settings, their
// environment variables and "~/.zelt.conf" give it, before LoadAndValidate.
base::Result<Config> ReadProviderConfig(const framework::ResourceData& settings);

// How the host is named in the User-Agent, from the version it sent at
// configure ("Terraform/1.15.0", "OpenTofu/1.10.10"); empty without one.
std::string HostAgent(const std::string& version);

// Sets a type's deprecation message, for alias names.
framework::ResourceType Deprecated(framework::ResourceType type, std::string message);
framework::DataSourceType Deprecated(framework::DataSourceType type, std::string message);

// The registry rows behind Provider(), the one list of the provider's
// types; an empty message means a current name.
template <typename Type>
struct RegistryRow {
  std::string_view name;
  Type (*constructor)();
  std::string_view deprecation_message;
};
const std::vector<RegistryRow<framework::ResourceType>>& ResourceRegistry();
const std::vector<RegistryRow<framework::DataSourceType>>& DataSourceRegistry();
const std::vector<RegistryRow<framework::ListResourceType>>& ListResourceRegistry();

// The current name `row` stands for: its own, or for an alias the name of
// the current row that shares its constructor.
template <typename Type>
std::string_view MainName(const std::vector<RegistryRow<Type>>& rows, const RegistryRow<Type>& row) {
  if (row.deprecation_message.empty()) return row.name;
  for (const RegistryRow<Type>& main : rows) {
    if (main.constructor == row.constructor && main.deprecation_message.empty()) return main.name;
  }
  return row.name;
}

}  // namespace zelt

#endif  // ZELT_ZELT_PROVIDER_H_
