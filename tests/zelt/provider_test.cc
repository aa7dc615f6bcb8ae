#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelt/provider.h"

namespace zelt {
namespace {

using framework::AttributeKind;
using framework::Value;

TEST(ProviderSettingsTest, FourSettingsWithEnvironmentDefaults) {
  struct Expected {
    std::string name;
    bool required;
    std::string env;
    std::optional<Value> fallback;
    bool sensitive;
    std::string description;
  };
  const std::vector<Expected> expected = {
      {"endpoint", true, "ZELT_ENDPOINT", std::nullopt, false,
       "The ZELT API endpoint to target (ex: \"zelt-eu\")."},
      {"application_key", false, "ZELT_APPLICATION_KEY", Value::String(""), false,
       "The ZELT API Application Key."},
      {"application_secret", false, "ZELT_APPLICATION_SECRET", Value::String(""), true,
       "The ZELT API Application Secret."},
      {"consumer_key", false, "ZELT_CONSUMER_KEY", Value::String(""), true,
       "The ZELT API Consumer key."},
  };
  const framework::ProviderDefinition provider = Provider();
  ASSERT_EQ(provider.settings.size(), expected.size());
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    auto it = provider.settings.find(e.name);
    ASSERT_NE(it, provider.settings.end());
    const framework::Attribute& a = it->second;
    EXPECT_EQ(a.kind, AttributeKind::kString);
    EXPECT_EQ(a.required, e.required);
    EXPECT_EQ(a.optional, !e.required);
    EXPECT_FALSE(a.computed);
    EXPECT_FALSE(a.force_new);
    EXPECT_FALSE(a.validate);
    EXPECT_FALSE(a.default_value.has_value());
    EXPECT_EQ(a.env_default, e.env);
    EXPECT_EQ(a.env_fallback, e.fallback);
    EXPECT_EQ(a.sensitive, e.sensitive);
    EXPECT_EQ(a.description, e.description);
  }
  EXPECT_TRUE(provider.configure);
}

// The full registry: type name, constructor, deprecation message.
struct ExpectedRow {
  std::string name;
  std::string constructor;
  std::string deprecation;
};

const std::vector<ExpectedRow>& ExpectedDataSources() {
  static const std::vector<ExpectedRow> rows = {
      {"zelt_cloud_region", "DataSourceCloudRegion", ""},
      {"zelt_cloud_regions", "DataSourceCloudRegions", ""},
      {"zelt_domain_zone", "DataSourceDomainZone", ""},
      {"zelt_iploadbalancing", "DataSourceIpLoadbalancing", ""},
      {"zelt_me_paymentmean_bankaccount", "DataSourceMePaymentMeanBankAccount", ""},
      {"zelt_me_paymentmean_creditcard", "DataSourceMePaymentMeanCreditCard", ""},
      {"zelt_publiccloud_region", "DataSourceCloudRegion",
       "Use zelt_cloud_region data source instead"},
      {"zelt_publiccloud_regions", "DataSourceCloudRegions",
       "Use zelt_cloud_regions data source instead"},
  };
  return rows;
}

const std::vector<ExpectedRow>& ExpectedResources() {
  static const std::vector<ExpectedRow> rows = {
      {"zelt_iploadbalancing_tcp_farm", "ResourceIpLoadbalancingTcpFarm", ""},
      {"zelt_iploadbalancing_tcp_farm_server", "ResourceIpLoadbalancingTcpFarmServer", ""},
      {"zelt_iploadbalancing_tcp_frontend", "ResourceIpLoadbalancingTcpFrontend", ""},
      {"zelt_iploadbalancing_http_route", "ResourceIpLoadbalancingHttpRoute", ""},
      {"zelt_iploadbalancing_http_route_rule", "ResourceIpLoadbalancingHttpRouteRule", ""},
      {"zelt_iploadbalancing_refresh", "ResourceIpLoadbalancingRefresh", ""},
      {"zelt_domain_zone_record", "ResourceDomainZoneRecord", ""},
      {"zelt_domain_zone_redirection", "ResourceDomainZoneRedirection", ""},
      {"zelt_ip_reverse", "ResourceIpReverse", ""},
      {"zelt_cloud_network_private", "ResourceCloudNetworkPrivate", ""},
      {"zelt_cloud_network_private_subnet", "ResourceCloudNetworkPrivateSubnet", ""},
      {"zelt_cloud_user", "ResourceCloudUser", ""},
      {"zelt_nexal_cloudproject", "ResourceNexalCloudProject", ""},
      {"zelt_publiccloud_private_network", "ResourceCloudNetworkPrivate",
       "Use zelt_cloud_network_private resource instead"},
      {"zelt_publiccloud_private_network_subnet", "ResourceCloudNetworkPrivateSubnet",
       "Use zelt_cloud_network_private_subnet resource instead"},
      {"zelt_publiccloud_user", "ResourceCloudUser", "Use zelt_cloud_user resource instead"},
      {"zelt_nexal_publiccloud_attachment", "ResourceNexalCloudProject",
       "Use zelt_nexal_cloudproject resource instead"},
  };
  return rows;
}

// What the host sees of a schema; aliases must show the same.
std::string SchemaShape(const framework::SchemaMap& schema) {
  std::string out;
  for (const auto& [name, a] : schema) {
    out += name + ":" + std::to_string(static_cast<int>(a.kind)) + (a.required ? "r" : "") +
           (a.optional ? "o" : "") + (a.computed ? "c" : "") + (a.force_new ? "f" : "") +
           (a.sensitive ? "s" : "") + (a.is_block() ? "{" + SchemaShape(a.element_block->attributes) + "}" : "") +
           ";";
  }
  return out;
}

// Checks the registry against the expected table: exactly the expected
// names, each with its constructor and message, names sharing a constructor
// share it in fact, and the definitions Provider() builds carry the message on
// the alias only, with the schema of the main type.
template <typename Type>
void CheckRegistry(const std::vector<RegistryRow<Type>>& rows,
                   const std::map<std::string, Type>& definitions,
                   const std::vector<ExpectedRow>& expected) {
  std::map<std::string, const ExpectedRow*> by_name;
  for (const ExpectedRow& e : expected) by_name[e.name] = &e;
  std::map<std::string, Type (*)()> constructor_of;  // expected constructor name -> pointer
  std::set<std::string> registered;

  for (const auto& row : rows) {
    const std::string name(row.name);
    SCOPED_TRACE(name);
    EXPECT_TRUE(registered.insert(name).second) << "registered twice";
    auto it = by_name.find(name);
    ASSERT_NE(it, by_name.end()) << "not a type of this provider";
    EXPECT_EQ(row.constructor_name, it->second->constructor);
    EXPECT_EQ(row.deprecation_message, it->second->deprecation);
    auto [known, inserted] = constructor_of.emplace(it->second->constructor, row.constructor);
    EXPECT_EQ(known->second, row.constructor) << "aliases must share the constructor";
  }
  std::set<Type (*)()> distinct;
  for (const auto& [name, ctor] : constructor_of) distinct.insert(ctor);
  EXPECT_EQ(distinct.size(), constructor_of.size()) << "two constructor names, one function";

  std::set<std::string> expected_names;
  for (const ExpectedRow& e : expected) expected_names.insert(e.name);
  EXPECT_EQ(registered, expected_names);

  std::set<std::string> defined;
  for (const auto& [name, definition] : definitions) defined.insert(name);
  ASSERT_EQ(defined, expected_names);
  for (const ExpectedRow& e : expected) {
    SCOPED_TRACE(e.name);
    const Type& definition = definitions.at(e.name);
    EXPECT_EQ(definition.deprecation_message, e.deprecation);
    for (const ExpectedRow& main : expected) {
      if (main.constructor == e.constructor && main.deprecation.empty()) {
        EXPECT_EQ(SchemaShape(definition.schema), SchemaShape(definitions.at(main.name).schema));
      }
    }
  }
}

TEST(RegistryTest, DataSourceRowsMatchTheTable) {
  ASSERT_EQ(ExpectedDataSources().size(), 8u);
  CheckRegistry(DataSourceRegistry(), Provider().data_sources, ExpectedDataSources());
}

TEST(RegistryTest, ResourceRowsMatchTheTable) {
  ASSERT_EQ(ExpectedResources().size(), 17u);
  CheckRegistry(ResourceRegistry(), Provider().resources, ExpectedResources());
}

TEST(RegistryTest, Complete) {
  const framework::ProviderDefinition provider = Provider();
  EXPECT_EQ(provider.data_sources.size(), 8u);
  EXPECT_EQ(provider.resources.size(), 17u);
  // No name is a stub: the host calls create, read and delete of every
  // resource and read of every data source.
  for (const auto& [name, type] : provider.resources) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(type.create && type.read && type.delete_);
  }
  for (const auto& [name, type] : provider.data_sources) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(type.read);
  }
}

TEST(RegistryTest, DeprecatedSetsOnlyTheMessage) {
  framework::ResourceType type;
  type.schema["name"] = framework::Attribute::String().Required();
  framework::ResourceType alias = Deprecated(type, "Use x instead");
  EXPECT_EQ(alias.deprecation_message, "Use x instead");
  EXPECT_EQ(SchemaShape(alias.schema), SchemaShape(type.schema));
  EXPECT_EQ(Deprecated(framework::DataSourceType{}, "m").deprecation_message, "m");
}

}  // namespace
}  // namespace zelt
