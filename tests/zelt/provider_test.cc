/*
 * Checks the definition the provider hands to the host: its settings, the registries of data
 * sources and resources, and import by identity. Each test builds the definition with Provider()
 * and makes no API call through it. The registry rows and the definitions are compared in both
 * directions, so a type added to one side alone fails. Old names are checked as aliases of current
 * ones, down to the schema they show, the message they carry and, for resources, the move that
 * takes their state along.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/engine.h"
#include "zelt/provider.h"

namespace zelt {
namespace {

using framework::AttributeKind;
using framework::Value;

// A setting added, dropped or renamed must be changed in this table as well. The equal sizes
// together with a successful lookup of each distinct name show that there is no setting beyond
// those listed.
TEST(ProviderSettingsTest, SettingsWithEnvironmentDefaults) {
  struct Expected {
    AttributeKind kind;
    std::string name;
    bool required;
    std::string env;
    // What applies when the variable is not set. std::nullopt means no fallback at all, which
    // differs from Value::String(""), a fallback to the empty text.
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
    // Has to stop the test, because the next line reads through the iterator.
    ASSERT_NE(it, provider.settings.end());
    const framework::Attribute& a = it->second;
    EXPECT_EQ(a.kind, e.kind);
    EXPECT_EQ(a.required, e.required);
    // Each setting is either required or optional, so the table holds only one of the two flags.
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
  // Writes each attribute as name, kind number, flag letters and description, then a nested block
  // in braces. A required string "name" without a description gives "name:", its kind number and
  // "r;". Defaults, environment variables and validators are not part of the text.
  std::string out;
  for (const auto& [name, a] : schema) {
    out += name + ":" + std::to_string(static_cast<int>(a.kind)) + (a.required ? "r" : "") +
           (a.optional ? "o" : "") + (a.computed ? "c" : "") + (a.force_new ? "f" : "") +
           (a.sensitive ? "s" : "") + a.description +
           (a.is_block() ? "{" + SchemaShape(a.element_block->attributes) + "}" : "") + ";";
  }
  return out;
}

// Accepts zelt_ip_reverse, and refuses "zelt_" alone, "zelt_ip_" for its last character and
// "zelt__ip" for the double underscore. The size test comes first and also keeps back() from being
// called on an empty name.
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
  // Holds only the constructors of current names. Aliases share one by design and would be
  // reported as duplicates if they were added.
  std::set<Type (*)()> current_constructors;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "registered twice";
    EXPECT_TRUE(IsTypeName(row.name));
    // A name without a definition ends the whole check here, since at() on the next line would
    // throw.
    ASSERT_TRUE(definitions.count(std::string(row.name)));
    const Type& definition = definitions.at(std::string(row.name));
    // The registry's message stays the first sentence; a resource's goes on
    // with the moved block that leaves the name.
    EXPECT_EQ(definition.deprecation_message.substr(0, row.deprecation_message.size()),
              row.deprecation_message);
    EXPECT_FALSE(definition.description.empty());
    // An empty message is what marks a row as a current name. Such a row needs only a constructor
    // of its own, and the alias checks below are skipped.
    if (row.deprecation_message.empty()) {
      EXPECT_TRUE(current_constructors.insert(row.constructor).second)
          << "two current names share a constructor";
      continue;
    }
    // MainName looks for the current name that shares this row's constructor. Getting the row's
    // own name back means there is none.
    const std::string_view main = MainName(rows, row);
    ASSERT_NE(main, row.name) << "an alias of no current name";
    // For the current name zelt_nexal_cloudproject and the kind "resource", the text is "Use
    // zelt_nexal_cloudproject resource instead".
    EXPECT_EQ(row.deprecation_message,
              "Use " + std::string(main) + " " + std::string(kind) + " instead");
    const Type& main_definition = definitions.at(std::string(main));
    EXPECT_EQ(SchemaShape(definition.schema), SchemaShape(main_definition.schema));
    EXPECT_EQ(definition.description, main_definition.description);
  }
  // The loop has shown that the row names are distinct and all defined, so equal counts leave no
  // definition that lacks a row.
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
    // A current name is its own main name, so only aliases are collected.
    if (main != row.name) aliases.insert({std::string(row.name), std::string(main)});
  }
  // Comparing whole sets of (from, to) pairs catches a missing move, a move for a name that is no
  // alias, and a move to the wrong name.
  EXPECT_EQ(moves, aliases);
  for (const auto& [from, to] : aliases) {
    // The message must contain a block the user can paste, with the alias after "from" and its
    // current name after "to".
    EXPECT_NE(provider.resources.at(from).deprecation_message.find(
                  "moved { from = " + from + ".example to = " + to + ".example }"),
              std::string::npos)
        << from;
  }
}

TEST(RegistryTest, DeprecatedSetsOnlyTheMessage) {
  framework::ResourceType type;
  // Gives the schema one attribute, because two empty schemas would compare equal even if
  // Deprecated dropped the contents.
  type.schema["name"] = framework::Attribute::String().Required();
  framework::ResourceType alias = Deprecated(type, "Use x instead");
  EXPECT_EQ(alias.deprecation_message, "Use x instead");
  EXPECT_EQ(SchemaShape(alias.schema), SchemaShape(type.schema));
  EXPECT_EQ(Deprecated(framework::DataSourceType{}, "m").deprecation_message, "m");
}

}  // namespace
}  // namespace zelt

namespace zelt {
namespace {

// Every type that names an object has an identity; an import by identity
// makes the id the string import would, and refuses what the string form
// refuses. The refresh is an action, with nothing to name.
TEST(IdentityTest, ImportByIdentityMakesTheId) {
  const framework::ProviderDefinition provider = Provider();
  for (const auto& [name, type] : provider.resources) {
    // Fails both ways: for a type that names an object but declares no identity, and for the
    // refresh if it declares one.
    EXPECT_EQ(type.identity.declared(), name != "zelt_iploadbalancing_refresh") << name;
  }
  using framework::Value;
  const struct {
    const char* type;
    Value identity;
    std::string id;  // empty: refused, with `error`
    std::string error;
  } cases[] = {
      {"zelt_domain_zone_record", Value::Object({{"zone", Value::String("example.org")}, {"id", Value::String("12")}}),
       "12", ""},
      {"zelt_iploadbalancing_tcp_farm_server",
       Value::Object({{"service_name", Value::String("lb-1")}, {"farm_id", Value::Int(7)}, {"id", Value::String("3")}}),
       "3", ""},
      {"zelt_ip_reverse",
       Value::Object({{"ip", Value::String("192.0.2.0/24")}, {"ipreverse", Value::String("192.0.2.7")}}),
       "192.0.2.0/24_192.0.2.7", ""},
      {"zelt_ip_reverse",
       Value::Object({{"ip", Value::String("192.0.2.0/24")}, {"ipreverse", Value::String("198.51.100.7")}}), "",
       "ADDRESS 198.51.100.7 is not in BLOCK 192.0.2.0/24"},
      {"zelt_nexal_cloudproject",
       Value::Object({{"project_id", Value::String("p1")}, {"nexal_id", Value::String("pn-1")}}),
       "nexal_pn-1-cloudproject_p1-attach", ""},
      {"zelt_nexal_publiccloud_attachment",
       Value::Object({{"project_id", Value::String("p1")}, {"nexal_id", Value::String("pn-1")}}),
       "nexal_pn-1-cloudproject_p1-attach", ""},
  };
  // The engine gets an empty provider value, so these imports have to work from the identity
  // alone, without a configured client.
  framework::Engine engine(provider, std::any());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.identity.DebugString());
    framework::Engine::ImportResult result = engine.ImportResourceStateByIdentity(c.type, c.identity);
    if (c.id.empty()) {
      ASSERT_FALSE(result.diagnostics.empty());
      EXPECT_NE(result.diagnostics[0].summary.find(c.error), std::string::npos) << result.diagnostics[0].summary;
      // A refused import must not hand over a partly filled object beside its error.
      EXPECT_TRUE(result.imported.empty());
      continue;
    }
    // The message may read diagnostics[0] because it is evaluated only when the check fails, and
    // then there is at least one entry.
    ASSERT_TRUE(result.diagnostics.empty()) << result.diagnostics[0].summary;
    ASSERT_EQ(result.imported.size(), 1u);
    EXPECT_EQ(result.imported[0].state.field("id").as_string(), c.id);
    // The identity must come back exactly as it was given, including the integer farm_id, which is
    // not turned into text.
    EXPECT_EQ(result.imported[0].identity, c.identity);
  }
}

}  // namespace
}  // namespace zelt
