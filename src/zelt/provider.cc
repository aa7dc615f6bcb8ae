#include "zelt/provider.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include "apiclient/ini.h"
#include "base/text.h"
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
    {"zelt_domain_zone", ZELT_CONSTRUCTOR(dataSourceDomainZone), ""},
    {"zelt_me_paymentmean_bankaccount", ZELT_CONSTRUCTOR(dataSourceMePaymentmeanBankaccount), ""},
    {"zelt_me_paymentmean_creditcard", ZELT_CONSTRUCTOR(dataSourceMePaymentmeanCreditcard), ""},
};

const std::vector<RegistryRow<framework::ResourceType>> kResources = {
    {"zelt_domain_zone_record", ZELT_CONSTRUCTOR(resourceZeltDomainZoneRecord), ""},
    {"zelt_domain_zone_redirection", ZELT_CONSTRUCTOR(resourceZeltDomainZoneRedirection), ""},
    {"zelt_nexal_cloudproject", ZELT_CONSTRUCTOR(resourceNexalPublicCloudAttachment), ""},
    {"zelt_nexal_publiccloud_attachment", ZELT_CONSTRUCTOR(resourceNexalPublicCloudAttachment),
     "Use zelt_nexal_cloudproject resource instead"},
};

#undef ZELT_CONSTRUCTOR

template <typename Type>
std::map<std::string, Type> Build(const std::vector<RegistryRow<Type>>& rows) {
  std::map<std::string, Type> types;
  for (const auto& row : rows) {
    Type type = row.constructor();
    if (!row.deprecation_message.empty()) {
      type = deprecated(std::move(type), std::string(row.deprecation_message));
    }
    types.emplace(std::string(row.name), std::move(type));
  }
  return types;
}

constexpr std::string_view kUserConfigPath = "~/.zelt.conf";

// HOME, else the account database's home directory of this user.
base::Result<std::string> HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::string(found->pw_dir);
  }
  return base::Status::Error("HOME is empty and the account database has no home directory");
}

}  // namespace

base::Result<Config> readProviderConfig(const framework::ResourceData& settings) {
  Config config;
  config.Endpoint = settings.GetString("endpoint");

  base::Result<std::string> home = HomeDirectory();
  if (!home.ok()) {
    return base::Status::Error(base::Format("Failed to expand config path %q: %s",
                                            {kUserConfigPath, home.status().message()}));
  }
  const std::string path = *home + std::string(kUserConfigPath.substr(1));
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    base::Result<apiclient::IniFile> file = apiclient::IniFile::Load(path);
    if (!file.ok()) return file.status();
    base::Result<apiclient::IniSection> section = file->GetSection(config.Endpoint);
    if (!section.ok()) return section.status();
    config.ApplicationKey = section->Key("application_key");
    config.ApplicationSecret = section->Key("application_secret");
    config.ConsumerKey = section->Key("consumer_key");
  }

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

base::Result<std::any> configureProvider(framework::ResourceData& settings) {
  base::Result<Config> config = readProviderConfig(settings);
  if (!config.ok()) return config.status();
  base::Status valid = config->loadAndValidate();
  if (!valid.ok()) return valid;
  return std::any(std::shared_ptr<const Config>(std::make_shared<Config>(std::move(*config))));
}

framework::ResourceType deprecated(framework::ResourceType type, std::string message) {
  type.deprecation_message = std::move(message);
  return type;
}

framework::DataSourceType deprecated(framework::DataSourceType type, std::string message) {
  type.deprecation_message = std::move(message);
  return type;
}

const std::vector<RegistryRow<framework::ResourceType>>& ResourceRegistry() { return kResources; }
const std::vector<RegistryRow<framework::DataSourceType>>& DataSourceRegistry() {
  return kDataSources;
}

framework::ProviderDefinition Provider() {
  framework::ProviderDefinition definition;
  definition.settings = Settings();
  definition.data_sources = Build(kDataSources);
  definition.resources = Build(kResources);
  definition.configure = configureProvider;
  return definition;
}

}  // namespace zelt
