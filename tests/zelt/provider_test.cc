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

TEST(ProviderSettingsTest, SettingsWithEnvironmentDefaults) {
  struct Expected {
    AttributeKind kind;
    std::string name;
    bool required;
    std::string env;
    std::optional<Value> fallback;
    bool sensitive;
    std::string description;
  };
  const std::vector<Expected> expected = {
      {AttributeKind::kString, "endpoint", true, "ZELT_ENDPOINT", std::nullopt, false,
       "The ZELT API endpoint to target (ex: \"zelt-eu\")."},
      {AttributeKind::kString, "application_key", false, "ZELT_APPLICATION_KEY", Value::String(""), false,
       "The ZELT API Application Key."},
      {AttributeKind::kString, "application_secret", false, "ZELT_APPLICATION_SECRET", Value::String(""), true,
       "The ZELT API Application Secret."},
      {AttributeKind::kString, "consumer_key", false, "ZELT_CONSUMER_KEY", Value::String(""), true,
       "The ZELT API Consumer key."},
      {AttributeKind::kInt, "max_retries", false, "ZELT_MAX_RETRIES", Value::Int(10), false,
       "How often a request is tried again after an answer that retrying cannot hurt: a 429 (rate "
       "limited), or a 502, 503, 504 or refused connection for GET, PUT and DELETE."},
      {AttributeKind::kInt, "max_requests_per_second", false, "ZELT_MAX_REQUESTS_PER_SECOND",
       std::nullopt, false,
       "The most requests per second the provider sends, shared by all its calls; unset or 0 for no "
       "limit of its own."},
  };
  const framework::ProviderDefinition provider = Provider();
  ASSERT_EQ(provider.settings.size(), expected.size());
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    auto it = provider.settings.find(e.name);
    ASSERT_NE(it, provider.settings.end());
    const framework::Attribute& a = it->second;
    EXPECT_EQ(a.kind, e.kind);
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

// What the host sees of a schema; aliases must show the same.
std::string SchemaShape(const framework::SchemaMap& schema) {
  std::string out;
  for (const auto& [name, a] : schema) {
    out += name + ":" + std::to_string(static_cast<int>(a.kind)) + (a.required ? "r" : "") +
           (a.optional ? "o" : "") + (a.computed ? "c" : "") + (a.force_new ? "f" : "") +
           (a.sensitive ? "s" : "") + a.description +
           (a.is_block() ? "{" + SchemaShape(a.element_block->attributes) + "}" : "") + ";";
  }
  return out;
}

bool IsTypeName(std::string_view name) {
  return name.size() > 5 && name.substr(0, 5) == "zelt_" &&
         name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos &&
         name.back() != '_' && name.find("__") == std::string::npos;
}

// What must hold of a registry whatever types it lists: each name once and
// well formed; each current name with a constructor of its own; each alias
// sharing a current name's constructor, whose definition it shows (schema
// and description) with a message that sends users to that name.
template <typename Type>
void CheckRegistry(const std::vector<RegistryRow<Type>>& rows,
                   const std::map<std::string, Type>& definitions, std::string_view kind) {
  std::set<std::string_view> names;
  std::set<Type (*)()> current_constructors;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "registered twice";
    EXPECT_TRUE(IsTypeName(row.name));
    ASSERT_TRUE(definitions.count(std::string(row.name)));
    const Type& definition = definitions.at(std::string(row.name));
    EXPECT_EQ(definition.deprecation_message, row.deprecation_message);
    EXPECT_FALSE(definition.description.empty());
    if (row.deprecation_message.empty()) {
      EXPECT_TRUE(current_constructors.insert(row.constructor).second)
          << "two current names share a constructor";
      continue;
    }
    const std::string_view main = MainName(rows, row);
    ASSERT_NE(main, row.name) << "an alias of no current name";
    EXPECT_EQ(row.deprecation_message,
              "Use " + std::string(main) + " " + std::string(kind) + " instead");
    const Type& main_definition = definitions.at(std::string(main));
    EXPECT_EQ(SchemaShape(definition.schema), SchemaShape(main_definition.schema));
    EXPECT_EQ(definition.description, main_definition.description);
  }
  EXPECT_EQ(names.size(), definitions.size()) << "a definition without a row";
}

TEST(RegistryTest, DataSources) {
  const framework::ProviderDefinition provider = Provider();
  CheckRegistry(DataSourceRegistry(), provider.data_sources, "data source");
  for (const auto& [name, type] : provider.data_sources) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(type.read);
  }
}

TEST(RegistryTest, Resources) {
  const framework::ProviderDefinition provider = Provider();
  CheckRegistry(ResourceRegistry(), provider.resources, "resource");
  // No name is a stub: the host calls create, read and delete of every
  // resource.
  for (const auto& [name, type] : provider.resources) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(type.create && type.read && type.delete_);
  }
  // A moved block takes exactly an alias's state to its current name.
  std::set<std::pair<std::string, std::string>> moves, aliases;
  for (const framework::ResourceMove& move : provider.moves) moves.insert({move.from, move.to});
  for (const auto& row : ResourceRegistry()) {
    const std::string_view main = MainName(ResourceRegistry(), row);
    if (main != row.name) aliases.insert({std::string(row.name), std::string(main)});
  }
  EXPECT_EQ(moves, aliases);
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
