#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zelt-docs/docs_tree.h"
#include "zelt-docs/reference.h"

namespace zeltdocs {
namespace {

namespace fs = std::filesystem;
using framework::Attribute;
using framework::AttributeKind;
using framework::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(ReferenceTest, ListsWhatTheSchemaDeclaresOfEveryAttribute) {
  framework::SchemaMap schema = {
      {"name", Attribute::String().Required().ForceNew().Description("The name.")},
      {"size", Attribute::Int().Optional().Default(Value::Int(3)).Description("The size.")},
      {"token", Attribute::String().Optional().Sensitive().EnvDefault("TOY_TOKEN").Description("The token.")},
      {"zone", Attribute::String().Optional().Computed().Description("The zone.")},
      {"old", Attribute::String().Optional().Deprecated("Use name instead.").Description("The old name.")},
      {"rule", Attribute::ListOfBlocks({
                   {"port", Attribute::Int().Required().Description("The port.")},
                   {"proto", Attribute::String().Optional().Default(Value::String("tcp")).Description(
                                 "The protocol.")},
                   {"state", Attribute::String().Computed().Description("Its state.")},
               }).Optional().MaxItems(2).Description("A rule.")},
      {"probe", Attribute::SetOfBlocks({{"path", Attribute::String().Required().Description("The path.")}})
                    .Required()
                    .MaxItems(1)
                    .Description("The probe.")},
      {"serial", Attribute::String().Computed().Description("The serial.")},
      {"tags", Attribute::SetOf(AttributeKind::kString).Computed().Description("The tags.")},
      {"ports", Attribute::ListOfBlocks({{"number", Attribute::Int().Computed().Description("The number.")}})
                    .Computed()
                    .Description("The open ports.")},
  };
  EXPECT_EQ(TypeReference(schema, "Use toy_thing instead."),
            "> **Deprecated:** Use toy_thing instead.\n"
            "\n"
            "## Argument Reference\n"
            "\n"
            "- `name` - (Required, string, forces replacement) The name.\n"
            "- `probe` - (Required, set of blocks, exactly 1) The probe.\n"
            "  - `path` - (Required, string) The path.\n"
            "- `old` - (Optional, string, deprecated) The old name. Use name instead.\n"
            "- `rule` - (Optional, list of blocks, at most 2) A rule.\n"
            "  - `port` - (Required, number) The port.\n"
            "  - `proto` - (Optional, string) The protocol. Defaults to `\"tcp\"`.\n"
            "  - `state` - (Computed, string) Its state.\n"
            "- `size` - (Optional, number) The size. Defaults to `3`.\n"
            "- `token` - (Optional, string, sensitive) The token. Defaults to the environment variable "
            "`TOY_TOKEN`.\n"
            "- `zone` - (Optional, computed, string) The zone.\n"
            "\n"
            "## Attributes Reference\n"
            "\n"
            "- `id` - (string) The id of the object.\n"
            "- `ports` - (list of objects) The open ports.\n"
            "  - `number` - (number) The number.\n"
            "- `serial` - (string) The serial.\n"
            "- `tags` - (set of string) The tags.\n");
}

// A provider with one type of each kind, its docs written to a fresh
// directory.
class DocsTreeTest : public ::testing::Test {
 protected:
  DocsTreeTest() {
    std::string pattern = (fs::temp_directory_path() / "zelt-docs-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    provider_.description = "Toys.";
    provider_.settings = {{"token", Attribute::String().Optional().Description("The token.")}};
    provider_.resources["toy_thing"].schema = {
        {"name", Attribute::String().Required().Description("The name.")}};
    provider_.resources["toy_thing"].description = "Manages a \"thing\" | more.";
    provider_.resources["toy_old_thing"] = provider_.resources["toy_thing"];
    provider_.resources["toy_old_thing"].deprecation_message = "Use toy_thing instead";
    provider_.data_sources["toy_lookup"].schema = {
        {"size", Attribute::Int().Computed().Description("The size.")}};
    provider_.data_sources["toy_lookup"].description = "Looks a size up.";
    framework::Function twice;
    twice.summary = "Twice a text";
    twice.description = "The text written twice.";
    twice.parameters = {{"text", Attribute::String(), "The text."},
                        {"parts", Attribute::ListOf(AttributeKind::kString), "More.", true}};
    twice.return_type = Attribute::String();
    provider_.functions["twice"] = twice;
    fs::create_directories(dir_ / "docs");
  }
  ~DocsTreeTest() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  DocsTree Docs() const {
    return {.provider = provider_,
            .type_prefix = "toy_",
            .provider_title = "Toy",
            .binary_name = "terraform-provider-toy",
            .subcategories = {{"toy_", "Toys"}, {"toy_lookup", "Lookups"}},
            .dir = dir_ / "docs",
            .readme = dir_ / "README.md"};
  }

  std::vector<std::string> WriteAll() {
    std::vector<std::string> written;
    return Write(Docs(), &written);
  }

  // `page` is relative to the docs directory.
  std::string Read(const std::string& page) const {
    std::ifstream in(dir_ / "docs" / page);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void Replace(const std::string& page, const std::string& from, const std::string& to) {
    std::string text = Read(page);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(dir_ / "docs" / page) << text;
  }

  fs::path dir_;
  framework::ProviderDefinition provider_;
};

TEST_F(DocsTreeTest, WriteCreatesPagesThatPassAndKeepsTheProseAroundThem) {
  std::vector<std::string> written;
  ASSERT_THAT(Write(Docs(), &written), IsEmpty());
  EXPECT_EQ(written.size(), 6u);
  EXPECT_THAT(Check(Docs()), IsEmpty());
  EXPECT_EQ(Read("functions/twice.md"), "---\n"
                                        "page_title: \"twice function - terraform-provider-toy\"\n"
                                        "description: |-\n"
                                        "  Twice a text\n"
                                        "---\n"
                                        "\n"
                                        "# twice function\n\n" + std::string(kBeginMarker) + "\n\n"
                                        "The text written twice.\n\n"
                                        "## Signature\n\n"
                                        "```text\n"
                                        "twice(text string, parts list(string)) string\n"
                                        "```\n\n"
                                        "## Arguments\n\n"
                                        "1. `text` (string) The text.\n"
                                        "2. `parts` (list(string), may be null) More.\n\n" +
                                        std::string(kEndMarker) + "\n");
  EXPECT_THAT(Read("resources/thing.md"), HasSubstr("---\n"
                                                    "page_title: \"toy_thing Resource - terraform-provider-toy\"\n"
                                                    "subcategory: \"Toys\"\n"
                                                    "description: |-\n"
                                                    "  Manages a \"thing\" | more.\n"
                                                    "---\n"
                                                    "\n"
                                                    "# toy_thing\n\n" + std::string(kBeginMarker) +
                                                    "\n\n## Argument Reference\n\n- `name` - (Required, string) "
                                                    "The name.\n"));
  EXPECT_THAT(Read("data-sources/lookup.md"),
              HasSubstr("page_title: \"toy_lookup Data Source - terraform-provider-toy\"\nsubcategory: \"Lookups\"\n"));
  EXPECT_THAT(Read("index.md"), HasSubstr("---\npage_title: \"Provider: Toy\"\ndescription: |-\n  Toys.\n---\n"));
  EXPECT_THAT(Read("../README.md"),
              HasSubstr("| Toys | [`toy_thing`](docs/resources/thing.md) | resource | Manages a \"thing\" \\| more. |\n"
                        "| Toys | [`toy_old_thing`](docs/resources/old_thing.md) | resource, deprecated | "
                        "Use toy_thing instead. |\n"
                        "| Lookups | [`toy_lookup`](docs/data-sources/lookup.md) | data source | Looks a size up. |\n"));
  EXPECT_THAT(Read("data-sources/lookup.md"), HasSubstr("- `size` - (number) The size.\n\n" +
                                                        std::string(kEndMarker) + "\n"));
  EXPECT_THAT(Read("index.md"), HasSubstr("- `token` - (Optional, string) The token.\n"));

  Replace("resources/thing.md", "# toy_thing\n", "# toy_thing\n\nHand-written.\n");
  std::ofstream(dir_ / "docs/resources/thing.md", std::ios::app) << "\n## Import\n\nBy name.\n";
  provider_.resources["toy_thing"].schema["name"].Description("The thing's name.");
  written.clear();
  ASSERT_THAT(Write(Docs(), &written), IsEmpty());
  EXPECT_THAT(written, ElementsAre((dir_ / "docs/resources/thing.md").string()));
  EXPECT_THAT(Read("resources/thing.md"), HasSubstr("# toy_thing\n\nHand-written.\n"));
  EXPECT_THAT(Read("resources/thing.md"), HasSubstr("The thing's name.\n"));
  EXPECT_THAT(Read("resources/thing.md"), HasSubstr(std::string(kEndMarker) + "\n\n## Import\n\nBy name.\n"));
  EXPECT_THAT(Check(Docs()), IsEmpty());
}

TEST_F(DocsTreeTest, CheckNamesEachFaultAndHowToMendIt) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::vector<std::string> texts;  // in the one problem Check reports
    bool mended_by_write;
  };
  const std::vector<Case> cases = {
      {"a stale attribute list",
       [this] { Replace("resources/thing.md", "(Required, string) The name.", "(Optional) A name."); },
       {"resources/thing.md is stale", "schema of toy_thing", "\n-- `name` - (Optional) A name.\n",
        "\n+- `name` - (Required, string) The name.\n", "\n ## Argument Reference\n", "Run `make docs`"},
       true},
      {"stale provider settings",
       [this] { provider_.settings["token"].Sensitive(); },
       {"index.md is stale", "schema of the provider settings", "+- `token` - (Optional, string, sensitive)"},
       true},
      {"a missing page",
       [this] { fs::remove(dir_ / "docs/data-sources/lookup.md"); },
       {"data-sources/lookup.md is missing: it documents toy_lookup", "make docs"},
       true},
      {"a page without markers",
       [this] {
         const std::string text = Read("resources/thing.md");
         std::ofstream(dir_ / "docs/resources/thing.md") << text.substr(0, text.find(kBeginMarker));
       },
       {"resources/thing.md has no generated part", "make docs"},
       true},
      {"two generated parts",
       [this] {
         std::ofstream(dir_ / "docs/resources/thing.md", std::ios::app) << kBeginMarker << "\n" << kEndMarker << "\n";
       },
       {"resources/thing.md needs exactly one line"},
       false},
      {"a page of a type that is not registered",
       [this] { std::ofstream(dir_ / "docs/resources/gone.md") << "# toy_gone\n"; },
       {"resources/gone.md documents no registered type: there is no toy_gone"},
       false},
      {"stale front matter",
       [this] { Replace("resources/thing.md", "subcategory: \"Toys\"", "subcategory: \"DNS\""); },
       {"resources/thing.md has stale front matter", "definition of toy_thing", "\n-subcategory: \"DNS\"\n",
        "\n+subcategory: \"Toys\"\n", "Run `make docs`"},
       true},
      {"a page without front matter",
       [this] {
         const std::string text = Read("resources/thing.md");
         std::ofstream(dir_ / "docs/resources/thing.md") << text.substr(text.find("# toy_thing"));
       },
       {"resources/thing.md has no front matter", "make docs"},
       true},
      {"front matter that no fence closes",
       [this] { Replace("data-sources/lookup.md", "---\n\n# toy_lookup", "\n# toy_lookup"); },
       {"data-sources/lookup.md opens its front matter with a line `---` that no second one closes"},
       false},
      {"a stale type list",
       [this] { Replace("../README.md", "Looks a size up.", "Finds."); },
       {"README.md is stale", "schema of the registered types", "+| Lookups | [`toy_lookup`]"},
       true},
      {"a stale function page",
       [this] { provider_.functions["twice"].parameters[0].description = "What to repeat."; },
       {"functions/twice.md is stale", "function twice", "+1. `text` (string) What to repeat."},
       true},
      {"a page of a function that is not declared",
       [this] { std::ofstream(dir_ / "docs/functions/gone.md") << "# gone function\n"; },
       {"functions/gone.md documents no function: there is no gone"},
       false},
      {"a function parameter without a description",
       [this] {
         provider_.functions["twice"].parameters[1].description.clear();
         std::vector<std::string> written;
         Write(Docs(), &written);
       },
       {"function twice: its parameter `parts` has no text"},
       false},
      {"a type without a description",
       [this] {
         provider_.data_sources["toy_lookup"].description.clear();
         std::vector<std::string> written;
         Write(Docs(), &written);
       },
       {"toy_lookup has no description"},
       false},
      {"a type in no subcategory",
       [this] {
         provider_.resources["gizmo"] = provider_.resources["toy_thing"];
         std::vector<std::string> written;
         Write(Docs(), &written);
       },
       {"gizmo is in no subcategory"},
       false},
      {"an attribute without a description",
       [this] {
         provider_.resources["toy_thing"].schema["rule"] =
             Attribute::ListOfBlocks({{"port", Attribute::Int().Optional()}}).Optional().Description("A rule.");
         std::vector<std::string> written;
         Write(Docs(), &written);
       },
       {"toy_thing: `rule.port` has no description"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const framework::ProviderDefinition original = provider_;
    ASSERT_THAT(WriteAll(), IsEmpty());
    c.spoil();
    const std::vector<std::string> problems = Check(Docs());
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
    for (const std::string& text : c.texts) EXPECT_THAT(problems[0], HasSubstr(text));
    EXPECT_EQ(WriteAll().empty(), c.mended_by_write);
    EXPECT_EQ(Check(Docs()).empty(), c.mended_by_write);
    provider_ = original;
  }
}

}  // namespace
}  // namespace zeltdocs
