#include "zelt/provider.h"

#include <map>
#include <memory>
#include <utility>

#include "zelt/functions/functions.h"
#include "zelt/type_constructors.h"

namespace zelt {
namespace {

// Filled at start-up; Provider() looks each setting's description up here.
const std::map<std::string, std::string, std::less<>> kSettingDescriptions = {
    {"endpoint", "The ZELT API endpoint to target (ex: \"zelt-eu\")."},
    {"application_key", "The ZELT API Application Key."},
    {"application_secret", "The ZELT API Application Secret."},
    {"consumer_key", "The ZELT API Consumer key."},
};

std::string SettingDescription(std::string_view name) {
  auto it = kSettingDescriptions.find(name);
  return it == kSettingDescriptions.end() ? std::string() : it->second;
}

framework::SchemaMap Settings() {
  using framework::Attribute;
  using framework::Value;
  framework::SchemaMap settings;
  settings["endpoint"] = Attribute::String()
                             .Required()
                             .EnvDefault("ZELT_ENDPOINT")
                             .Description(SettingDescription("endpoint"));
  settings["application_key"] = Attribute::String()
                                    .Optional()
                                    .EnvDefault("ZELT_APPLICATION_KEY", Value::String(""))
                                    .Description(SettingDescription("application_key"));
  // Sensitive so that the host never displays the credentials.
  settings["application_secret"] = Attribute::String()
                                       .Optional()
                                       .Sensitive()
                                       .EnvDefault("ZELT_APPLICATION_SECRET", Value::String(""))
                                       .Description(SettingDescription("application_secret"));
  settings["consumer_key"] = Attribute::String()
                                 .Optional()
                                 .Sensitive()
                                 .EnvDefault("ZELT_CONSUMER_KEY", Value::String(""))
                                 .Description(SettingDescription("consumer_key"));
  return settings;
}

// One row per type name: {name, ZELT_CONSTRUCTOR(constructor), deprecation
// message}. An alias repeats its main type's constructor with a message.
#define ZELT_CONSTRUCTOR(constructor) #constructor, &constructor

const std::vector<RegistryRow<framework::DataSourceType>> kDataSources = {
    {"zelt_cloud_region", ZELT_CONSTRUCTOR(DataSourceCloudRegion), ""},
    {"zelt_cloud_regions", ZELT_CONSTRUCTOR(DataSourceCloudRegions), ""},
    {"zelt_domain_zone", ZELT_CONSTRUCTOR(DataSourceDomainZone), ""},
    {"zelt_iploadbalancing", ZELT_CONSTRUCTOR(DataSourceIpLoadbalancing), ""},
    {"zelt_me_paymentmean_bankaccount", ZELT_CONSTRUCTOR(DataSourceMePaymentMeanBankAccount), ""},
    {"zelt_me_paymentmean_creditcard", ZELT_CONSTRUCTOR(DataSourceMePaymentMeanCreditCard), ""},
    {"zelt_publiccloud_region", ZELT_CONSTRUCTOR(DataSourceCloudRegion),
     "Use zelt_cloud_region data source instead"},
    {"zelt_publiccloud_regions", ZELT_CONSTRUCTOR(DataSourceCloudRegions),
     "Use zelt_cloud_regions data source instead"},
};

const std::vector<RegistryRow<framework::ResourceType>> kResources = {
    {"zelt_iploadbalancing_tcp_farm", ZELT_CONSTRUCTOR(ResourceIpLoadbalancingTcpFarm), ""},
    {"zelt_iploadbalancing_tcp_farm_server", ZELT_CONSTRUCTOR(ResourceIpLoadbalancingTcpFarmServer),
     ""},
    {"zelt_iploadbalancing_tcp_frontend", ZELT_CONSTRUCTOR(ResourceIpLoadbalancingTcpFrontend), ""},
    {"zelt_iploadbalancing_http_route", ZELT_CONSTRUCTOR(ResourceIpLoadbalancingHttpRoute), ""},
    {"zelt_iploadbalancing_http_route_rule", ZELT_CONSTRUCTOR(ResourceIpLoadbalancingHttpRouteRule),
     ""},
    {"zelt_iploadbalancing_refresh", ZELT_CONSTRUCTOR(ResourceIpLoadbalancingRefresh), ""},
    {"zelt_domain_zone_record", ZELT_CONSTRUCTOR(ResourceDomainZoneRecord), ""},
    {"zelt_domain_zone_redirection", ZELT_CONSTRUCTOR(ResourceDomainZoneRedirection), ""},
    {"zelt_ip_reverse", ZELT_CONSTRUCTOR(ResourceIpReverse), ""},
    {"zelt_nexal_cloudproject", ZELT_CONSTRUCTOR(ResourceNexalCloudProject), ""},
    {"zelt_nexal_publiccloud_attachment", ZELT_CONSTRUCTOR(ResourceNexalCloudProject),
     "Use zelt_nexal_cloudproject resource instead"},
    {"zelt_cloud_network_private", ZELT_CONSTRUCTOR(ResourceCloudNetworkPrivate), ""},
    {"zelt_cloud_network_private_subnet", ZELT_CONSTRUCTOR(ResourceCloudNetworkPrivateSubnet),
     ""},
    {"zelt_cloud_user", ZELT_CONSTRUCTOR(ResourceCloudUser), ""},
    {"zelt_publiccloud_private_network", ZELT_CONSTRUCTOR(ResourceCloudNetworkPrivate),
     "Use zelt_cloud_network_private resource instead"},
    {"zelt_publiccloud_private_network_subnet",
     ZELT_CONSTRUCTOR(ResourceCloudNetworkPrivateSubnet),
     "Use zelt_cloud_network_private_subnet resource instead"},
    {"zelt_publiccloud_user", ZELT_CONSTRUCTOR(ResourceCloudUser),
     "Use zelt_cloud_user resource instead"},
};

#undef ZELT_CONSTRUCTOR

template <typename Type>
std::map<std::string, Type> Build(const std::vector<RegistryRow<Type>>& rows) {
  std::map<std::string, Type> types;
  for (const auto& row : rows) {
    Type type = row.constructor();
    if (!row.deprecation_message.empty()) {
      type = Deprecated(std::move(type), std::string(row.deprecation_message));
    }
    types.emplace(std::string(row.name), std::move(type));
  }
  return types;
}

}  // namespace

base::Result<Config> ReadProviderConfig(const framework::ResourceData& settings) {
  Config config;
  config.Endpoint = settings.GetString("endpoint");
  if (base::Status loaded = config.LoadUserConfigFile(); !loaded.ok()) return loaded;

  // A setting given, in the configuration or its environment variable, wins
  // over the file; an empty one leaves the file's value.
  for (auto [name, field] : {std::pair{"application_key", &config.ApplicationKey},
                             std::pair{"application_secret", &config.ApplicationSecret},
                             std::pair{"consumer_key", &config.ConsumerKey}}) {
    std::string value = settings.GetString(name);
    if (!value.empty()) *field = std::move(value);
  }
  return config;
}

base::Result<std::any> ConfigureProvider(framework::ResourceData& settings) {
  base::Result<Config> config = ReadProviderConfig(settings);
  if (!config.ok()) return config.status();
  base::Status valid = config->LoadAndValidate();
  if (!valid.ok()) return valid;
  return std::any(std::shared_ptr<const Config>(std::make_shared<Config>(std::move(*config))));
}

framework::ResourceType Deprecated(framework::ResourceType type, std::string message) {
  type.deprecation_message = std::move(message);
  return type;
}

framework::DataSourceType Deprecated(framework::DataSourceType type, std::string message) {
  type.deprecation_message = std::move(message);
  return type;
}

const std::vector<RegistryRow<framework::ResourceType>>& ResourceRegistry() { return kResources; }
const std::vector<RegistryRow<framework::DataSourceType>>& DataSourceRegistry() {
  return kDataSources;
}

framework::ProviderDefinition Provider() {
  framework::ProviderDefinition definition;
  definition.description =
      "The Zelt provider manages the objects of a Zelt account through the Zelt API: DNS zones, "
      "reverse DNS, load balancers, the public cloud, Nexal private networks and payment means.";
  definition.settings = Settings();
  definition.data_sources = Build(kDataSources);
  definition.resources = Build(kResources);
  definition.configure = ConfigureProvider;
  definition.functions = Functions();
  // Moves: a `moved` block takes a deprecated resource name's state to its
  // main name whole (the two share a schema). Only from this provider, as
  // either registry names it.
  for (const auto& row : kResources) {
    if (row.deprecation_message.empty()) continue;
    for (const auto& main : kResources) {
      if (main.constructor == row.constructor && main.deprecation_message.empty()) {
        definition.moves.push_back({std::string(row.name), std::string(main.name)});
      }
    }
  }
  definition.addresses = {"registry.terraform.io/zelt/zelt", "registry.opentofu.org/zelt/zelt"};
  return definition;
}

}  // namespace zelt
