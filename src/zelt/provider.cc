/*
 * Assembles the definition a Terraform or OpenTofu host works from. Static tables pair type names
 * with constructors; Provider() runs the constructor of each row, marks the aliases as deprecated
 * and adds a move from each resource alias to its main name. Settings() declares the provider's
 * own schema, whose values ConfigureProvider reads through ReadProviderConfig, validates and wraps
 * for later use. The setting names tie the descriptions, the schema and the reads together as
 * plain strings, so a rename has to reach all three.
 */
#include "zelt/provider.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "base/text.h"
#include "zelt/functions/functions.h"

namespace zelt {

// The constructors of the types, each defined in the file named after the
// type it builds (src/zelt/<family>/resource_NAME.cc, data_source_NAME.cc).
framework::DataSourceType DataSourceCloudRegion();
framework::DataSourceType DataSourceCloudRegions();
framework::DataSourceType DataSourceDomainZone();
framework::DataSourceType DataSourceIpLoadbalancing();
framework::DataSourceType DataSourceMePaymentMeanBankAccount();
framework::DataSourceType DataSourceMePaymentMeanCreditCard();
// These declarations stand outside the unnamed namespace below: inside it they would name
// functions local to this file and would not link to the definitions.
framework::ResourceType ResourceCloudNetworkPrivate();
framework::ResourceType ResourceCloudNetworkPrivateSubnet();
framework::ResourceType ResourceCloudUser();
framework::ResourceType ResourceDomainZoneRecord();
framework::ResourceType ResourceDomainZoneRedirection();
framework::ResourceType ResourceIpLoadbalancingHttpRoute();
framework::ResourceType ResourceIpLoadbalancingHttpRouteRule();
framework::ResourceType ResourceIpLoadbalancingRefresh();
framework::ResourceType ResourceIpLoadbalancingTcpFarm();
framework::ResourceType ResourceIpLoadbalancingTcpFarmServer();
framework::ResourceType ResourceIpLoadbalancingTcpFrontend();
framework::ResourceType ResourceIpReverse();
framework::ResourceType ResourceNexalCloudProject();
// The lists for `terraform query`, each in the file of the type it lists.
framework::ListResourceType ListCloudNetworkPrivate();
framework::ListResourceType ListCloudNetworkPrivateSubnet();
framework::ListResourceType ListCloudUser();
framework::ListResourceType ListDomainZoneRecord();
framework::ListResourceType ListDomainZoneRedirection();
framework::ListResourceType ListIpLoadbalancingHttpRoute();
framework::ListResourceType ListIpLoadbalancingTcpFarm();
framework::ListResourceType ListIpLoadbalancingTcpFarmServer();
framework::ListResourceType ListIpLoadbalancingTcpFrontend();

namespace {

// Filled at start-up; Provider() looks each setting's description up here.
const std::map<std::string, std::string, std::less<>> kSettingDescriptions = {
    {"endpoint", "The ZELT API endpoint to target (ex: \"zelt-eu\")."},
    {"application_key", "The ZELT API Application Key."},
    {"application_secret", "The ZELT API Application Secret."},
    {"consumer_key", "The ZELT API Consumer key."},
    {"max_retries",
     "How often a request is tried again after an answer that retrying cannot hurt: a 429 (rate "
     "limited), or a 502, 503, 504 or refused connection for GET, PUT and DELETE."},
    {"max_requests_per_second",
     "The most requests per second the provider sends, shared by all its calls; unset or 0 for no "
     "limit of its own."},
};

// A name missing from the map gives an empty text and no error, so a misspelt name shows only as a
// setting without a description.
std::string SettingDescription(std::string_view name) {
  auto it = kSettingDescriptions.find(name);
  return it == kSettingDescriptions.end() ? std::string() : it->second;
}

framework::SchemaMap Settings() {
  using framework::Attribute;
  using framework::Value;
  framework::SchemaMap settings;
  // The one required setting. Unlike the credentials below, it gives no fallback value for its
  // variable.
  settings["endpoint"] = Attribute::String()
                             .Required()
                             .EnvDefault("ZELT_ENDPOINT")
                             .Description(SettingDescription("endpoint"));
  // The three credentials are optional because the user's config file may hold them. Their
  // fallback is an empty string, which ReadProviderConfig takes as "not given", so the file's
  // value stays.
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
  // ReadProviderConfig copies this number into the config whatever its value, so the rule that an
  // empty setting leaves the file's value does not hold for the two integer settings.
  settings["max_retries"] = Attribute::Int()
                                .Optional()
                                .EnvDefault("ZELT_MAX_RETRIES", Value::Int(kDefaultMaxRetries))
                                .Description(SettingDescription("max_retries"));
  settings["max_requests_per_second"] = Attribute::Int()
                                            .Optional()
                                            .EnvDefault("ZELT_MAX_REQUESTS_PER_SECOND")
                                            .Description(SettingDescription("max_requests_per_second"));
  return settings;
}

// The registry: one row per type name, {name, constructor, deprecation
// message}. An alias repeats its main type's constructor with a message.
const std::vector<RegistryRow<framework::DataSourceType>> kDataSources = {
    {"zelt_cloud_region", DataSourceCloudRegion, ""},
    {"zelt_cloud_regions", DataSourceCloudRegions, ""},
    {"zelt_domain_zone", DataSourceDomainZone, ""},
    {"zelt_iploadbalancing", DataSourceIpLoadbalancing, ""},
    {"zelt_me_paymentmean_bankaccount", DataSourceMePaymentMeanBankAccount, ""},
    {"zelt_me_paymentmean_creditcard", DataSourceMePaymentMeanCreditCard, ""},
    {"zelt_publiccloud_region", DataSourceCloudRegion, "Use zelt_cloud_region data source instead"},
    {"zelt_publiccloud_regions", DataSourceCloudRegions,
     "Use zelt_cloud_regions data source instead"},
};

// An alias has to share its main type's constructor, since the move set up in Provider() carries
// the state over unchanged and relies on equal schemas. It also needs a message, because
// WithMoveAdvice begins its text with it.
const std::vector<RegistryRow<framework::ResourceType>> kResources = {
    {"zelt_iploadbalancing_tcp_farm", ResourceIpLoadbalancingTcpFarm, ""},
    {"zelt_iploadbalancing_tcp_farm_server", ResourceIpLoadbalancingTcpFarmServer, ""},
    {"zelt_iploadbalancing_tcp_frontend", ResourceIpLoadbalancingTcpFrontend, ""},
    {"zelt_iploadbalancing_http_route", ResourceIpLoadbalancingHttpRoute, ""},
    {"zelt_iploadbalancing_http_route_rule", ResourceIpLoadbalancingHttpRouteRule, ""},
    {"zelt_iploadbalancing_refresh", ResourceIpLoadbalancingRefresh, ""},
    {"zelt_domain_zone_record", ResourceDomainZoneRecord, ""},
    {"zelt_domain_zone_redirection", ResourceDomainZoneRedirection, ""},
    {"zelt_ip_reverse", ResourceIpReverse, ""},
    {"zelt_nexal_cloudproject", ResourceNexalCloudProject, ""},
    {"zelt_nexal_publiccloud_attachment", ResourceNexalCloudProject,
     "Use zelt_nexal_cloudproject resource instead"},
    {"zelt_cloud_network_private", ResourceCloudNetworkPrivate, ""},
    {"zelt_cloud_network_private_subnet", ResourceCloudNetworkPrivateSubnet, ""},
    {"zelt_cloud_user", ResourceCloudUser, ""},
    {"zelt_publiccloud_private_network", ResourceCloudNetworkPrivate,
     "Use zelt_cloud_network_private resource instead"},
    {"zelt_publiccloud_private_network_subnet", ResourceCloudNetworkPrivateSubnet,
     "Use zelt_cloud_network_private_subnet resource instead"},
    {"zelt_publiccloud_user", ResourceCloudUser, "Use zelt_cloud_user resource instead"},
};

// The lists, named after the type whose objects they list.
const std::vector<RegistryRow<framework::ListResourceType>> kListResources = {
    {"zelt_cloud_network_private", ListCloudNetworkPrivate, ""},
    {"zelt_cloud_network_private_subnet", ListCloudNetworkPrivateSubnet, ""},
    {"zelt_cloud_user", ListCloudUser, ""},
    {"zelt_domain_zone_record", ListDomainZoneRecord, ""},
    {"zelt_domain_zone_redirection", ListDomainZoneRedirection, ""},
    {"zelt_iploadbalancing_http_route", ListIpLoadbalancingHttpRoute, ""},
    {"zelt_iploadbalancing_tcp_farm", ListIpLoadbalancingTcpFarm, ""},
    {"zelt_iploadbalancing_tcp_farm_server", ListIpLoadbalancingTcpFarmServer, ""},
    {"zelt_iploadbalancing_tcp_frontend", ListIpLoadbalancingTcpFrontend, ""},
};

// A deprecated resource name's message goes on with the way off it: the
// first sentence stays what users have always seen.
std::string WithMoveAdvice(std::string_view message, std::string_view from, std::string_view to) {
  // The messages in the table end without a full stop because this format adds it. For
  // zelt_publiccloud_user the text starts "Use zelt_cloud_user resource instead. To keep existing
  // objects" and its example moves zelt_publiccloud_user.example to zelt_cloud_user.example.
  return base::Format(
      "%s. To keep existing objects, move them with a moved block, e.g. moved { from = %s.example "
      "to = %s.example }: nothing is destroyed or created",
      {message, from, to});
}

// Runs the constructor once per row, so an alias gets its own object and a deprecation message set
// on it does not show on the main type.
template <typename Type>
std::map<std::string, Type> Build(const std::vector<RegistryRow<Type>>& rows) {
  std::map<std::string, Type> types;
  for (const auto& row : rows) {
    Type type = row.constructor();
    if (!row.deprecation_message.empty()) {
      type = Deprecated(std::move(type), std::string(row.deprecation_message));
    }
    // emplace keeps the first entry of a name: a second row with the same name would be dropped
    // without an error.
    types.emplace(std::string(row.name), std::move(type));
  }
  return types;
}

}  // namespace

// Gives the host's name and version as one text, or an empty text when the version is unknown.
// Everything not recognised as OpenTofu is reported as Terraform.
std::string HostAgent(const std::string& version) {
  if (version.empty()) return "";
  // Both hosts send only a version; OpenTofu is told apart by the program
  // that started us.
  std::string parent;
  // On Linux this file holds the short command name of the parent process. Where it cannot be
  // opened or read, parent stays empty and the result falls back to Terraform. fgets keeps the
  // newline, so a match on the whole text would fail.
  if (FILE* comm = std::fopen(("/proc/" + std::to_string(getppid()) + "/comm").c_str(), "r")) {
    char name[64] = {};
    if (std::fgets(name, sizeof name, comm) != nullptr) parent = name;
    std::fclose(comm);
  }
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "tofu" followed by a newline passes, "opentofu" does not.
  const bool tofu = parent.rfind("tofu", 0) == 0;
  return (tofu ? "OpenTofu/" : "Terraform/") + version;
}

// Merges the user's config file with the provider's settings. The file has to be loaded before the
// credentials are copied, since the settings are meant to overwrite what it supplied. Nothing is
// validated here beyond the ranges of the two integers; ConfigureProvider does the rest.
base::Result<Config> ReadProviderConfig(const framework::ResourceData& settings) {
  Config config;
  config.Endpoint = settings.GetString("endpoint");
  if (base::Status loaded = config.LoadUserConfigFile(); !loaded.ok()) return loaded;

  // A setting given, in the configuration or its environment variable, wins
  // over the file; an empty one leaves the file's value.
  for (auto [name, field] : {std::pair{"application_key", &config.ApplicationKey},
                             std::pair{"application_secret", &config.ApplicationSecret},
                             std::pair{"consumer_key", &config.ConsumerKey}}) {
    // Each credential is decided by itself, so a key from the settings can end up beside a secret
    // from the file.
    std::string value = settings.GetString(name);
    if (!value.empty()) *field = std::move(value);
  }

  // Each row holds a setting's name, the field it fills and the highest value accepted; 0 is the
  // lowest for both.
  for (auto [name, field, most] : {std::tuple{"max_retries", &config.MaxRetries, 100},
                                   std::tuple{"max_requests_per_second", &config.MaxRequestsPerSecond, 100000}}) {
    // Checked as 64 bits before the cast to int, so a huge number is refused instead of being cut
    // down to one that looks valid. With max_retries at 101 the error reads "max_retries must be
    // between 0 and 100, got 101".
    const int64_t value = settings.GetInt(name);
    if (value < 0 || value > most) {
      return base::Status::Error(base::Format("%s must be between 0 and %d, got %d",
                                              {name, static_cast<int64_t>(most), value}));
    }
    *field = static_cast<int>(value);
  }
  config.Host = HostAgent(settings.HostVersion());
  return config;
}

// Reads first and validates second; an error from either step is returned as it is, and no config
// is handed out.
base::Result<std::any> ConfigureProvider(framework::ResourceData& settings) {
  base::Result<Config> config = ReadProviderConfig(settings);
  if (!config.ok()) return config.status();
  base::Status valid = config->LoadAndValidate();
  if (!valid.ok()) return valid;
  // std::any gives its content back only for the exact type stored, so code that unpacks this has
  // to ask for a shared_ptr to a const Config. Copies of the any share the one Config, which is
  // const because many calls may use it.
  return std::any(std::shared_ptr<const Config>(std::make_shared<Config>(std::move(*config))));
}

// Overloaded on the type so that the Build template can call one name for resources and data
// sources alike.
framework::ResourceType Deprecated(framework::ResourceType type, std::string message) {
  type.deprecation_message = std::move(message);
  return type;
}

framework::DataSourceType Deprecated(framework::DataSourceType type, std::string message) {
  type.deprecation_message = std::move(message);
  return type;
}

// These references stay valid for the life of the program. The tables are filled during static
// initialisation, so an initialiser in another source file could still find them empty.
const std::vector<RegistryRow<framework::ResourceType>>& ResourceRegistry() { return kResources; }
const std::vector<RegistryRow<framework::ListResourceType>>& ListResourceRegistry() {
  return kListResources;
}
const std::vector<RegistryRow<framework::DataSourceType>>& DataSourceRegistry() {
  return kDataSources;
}

// The order matters in one place: the resources have to be built before the loop over the moves,
// which edits the built entries.
framework::ProviderDefinition Provider() {
  framework::ProviderDefinition definition;
  definition.description =
      "The Zelt provider manages the objects of a Zelt account through the Zelt API: DNS zones, "
      "reverse DNS, load balancers, the public cloud, Nexal private networks and payment means.";
  definition.settings = Settings();
  definition.data_sources = Build(kDataSources);
  definition.resources = Build(kResources);
  definition.configure = ConfigureProvider;
  // Lists do not go through Build, and a deprecation message in one of their rows would be ignored
  // here; all rows leave it empty.
  for (const auto& row : kListResources) {
    definition.list_resources.emplace(std::string(row.name), row.constructor());
  }
  definition.error_detail = APIErrorDetail;
  definition.functions = Functions();
  // Moves: a `moved` block takes a deprecated resource name's state to its
  // main name whole (the two share a schema). Only from this provider, as
  // either registry names it.
  for (const auto& row : kResources) {
    // For a main type the name found is the row's own and the row is skipped. For
    // zelt_publiccloud_user it is zelt_cloud_user, so a move between the two is recorded.
    const std::string_view main = MainName(kResources, row);
    if (main == row.name) continue;
    definition.moves.push_back({std::string(row.name), std::string(main)});
    // Replaces the shorter message that Build set. The entry exists because Build added one for
    // each row of the same table; for an unknown name the brackets would quietly create an empty
    // type.
    definition.resources[std::string(row.name)].deprecation_message =
        WithMoveAdvice(row.deprecation_message, row.name, main);
  }
  definition.addresses = {"registry.terraform.io/zelt/zelt", "registry.opentofu.org/zelt/zelt"};
  return definition;
}

}  // namespace zelt
