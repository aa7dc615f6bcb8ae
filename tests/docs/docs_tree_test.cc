/*
 * Tests the generator of the provider's documentation, from single sections up to a whole tree on
 * disk. The first tests feed a schema or an import script to the generator and compare the
 * Markdown or the error text. The rest build a small provider with example files in a temporary
 * directory, let Write produce the pages and the README table, and let Check compare them with the
 * definitions. Check is expected to pass straight after a Write; a test then spoils one thing and
 * looks at what Check reports and whether another Write mends it.
 */
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zelt-docs/docs_tree.h"
#include "zelt-docs/examples.h"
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
using ::testing::Not;

// Attributes fall into groups, each in order of name: required ones, then optional ones, then,
// under their own heading, those that are only computed. `zone` is optional as well as computed
// and so stays with the arguments. `id` is listed although the schema does not declare it. The
// limits are worded by case: required with a maximum of 1 reads "exactly 1", optional with a
// maximum of 2 reads "at most 2".
TEST(ReferenceTest, ListsWhatTheSchemaDeclaresOfEveryAttribute) {
  framework::SchemaMap schema = {
      {"name", Attribute::String().Required().ForceNew().Description("The name.")},
      {"project", Attribute::String().Required().ForceNew().EnvDefault("TOY_PROJECT", Value::String(""))
                      .Description("The project.")},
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
  const std::string resource = TypeReference(schema, TypeKind::kResource);
  EXPECT_EQ(resource,
            "## Argument Reference\n"
            "\n"
            "- `name` - (Required, string, forces replacement) The name.\n"
            "- `probe` - (Required, set of blocks, exactly 1) The probe.\n"
            "  - `path` - (Required, string) The path.\n"
            "- `project` - (Required unless `TOY_PROJECT` is set, string, forces replacement) The project.\n"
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

  // A data source's objects are read anew, never replaced.
  std::string data_source = resource;
  // Cuts the phrase out wherever it occurs. The expected text is thus derived from the resource's,
  // so the two kinds may differ in nothing else. The search ends because each round removes one
  // occurrence.
  for (size_t at; (at = data_source.find(", forces replacement")) != std::string::npos;) {
    data_source.erase(at, std::string_view(", forces replacement").size());
  }
  EXPECT_EQ(TypeReference(schema, TypeKind::kDataSource), data_source);

  // A fallback besides the variable fills the attribute whatever happens.
  framework::SchemaMap filled = {{"zone", Attribute::String().Required().EnvDefault("TOY_ZONE", Value::String("a"))
                                              .Description("The zone.")}};
  // The schema says Required, yet the page must say Optional: with `TOY_ZONE` unset the value is
  // still "a", so a user can leave the attribute out.
  EXPECT_THAT(TypeReference(filled, TypeKind::kResource),
              HasSubstr("- `zone` - (Optional, string) The zone. Defaults to the environment variable "
                        "`TOY_ZONE`, else `\"a\"`.\n"));
}

TEST(ImportScriptTest, TakesTheLeadingCommentAsTextAndEachCommand) {
  base::Result<ImportScript> script = ParseImportScript(
      "# A thing is imported by its id:\n# `ID`.\n#\n# Its secret stays empty.\n\n"
      "terraform import toy_thing.a 12\nterraform  import toy_thing.b a%{y}\n");
  // Must stop the test on failure, since the lines below read the script through the result.
  ASSERT_TRUE(script.ok()) << script.status().message();
  // Consecutive comment lines are joined by a blank into one paragraph, and a bare `#` separates
  // paragraphs. The second command has two blanks between `terraform` and `import` and is accepted
  // all the same.
  EXPECT_EQ(script->about, "A thing is imported by its id: `ID`.\n\nIts secret stays empty.");
  // Has to be an ASSERT, as commands[1] is read next.
  ASSERT_EQ(script->commands.size(), 2u);
  EXPECT_EQ(script->commands[1].type, "toy_thing");
  EXPECT_EQ(script->commands[1].id, "a%{y}");
  // As an HCL string, where %{ would start a template directive.
  EXPECT_THAT(ImportSection(*script), HasSubstr("import {\n  to = toy_thing.b\n  id = \"a%%{y}\"\n}\n"));
}

TEST(ImportScriptTest, RefusesWhatThePageCouldNotShow) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"terraform import toy_thing.a 12\n", "opens with no comment"},
      {"# The id.\n", "no `terraform import TYPE.NAME ID` line"},
      {"# The id.\nterraform import toy_thing.a\n", "line 2: expected `terraform import TYPE.NAME ID`"},
      {"# The id.\ntofu import toy_thing.a 12\n", "line 2: expected"},
      {"# The id.\nterraform import module.m.toy_thing.a 12\n", "`module.m.toy_thing.a` is not TYPE.NAME"},
      {"# The id.\nterraform import toy_thing 12\n", "`toy_thing` is not TYPE.NAME"},
      {"# The id.\nterraform import toy_thing.a '12'\n", "without quotes"},
      {"# The id.\nterraform import toy_thing.a 12\n# more\n", "line 3: comments belong at the top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    base::Result<ImportScript> script = ParseImportScript(c.text);
    // With a script that parsed there would be no error message to compare, so the test stops
    // here.
    ASSERT_FALSE(script.ok());
    EXPECT_THAT(script.status().message(), HasSubstr(c.why));
  }
}

// A provider with one type of each kind, its docs written to a fresh
// directory.
class DocsTreeTest : public ::testing::Test {
 protected:
  // The provider and its example files are set up together because Check ties them to each other:
  // a registered type needs an example, and one with an importer needs an import.sh as well. A
  // type added here needs its files in WriteExamples too.
  DocsTreeTest() {
    std::string pattern = (fs::temp_directory_path() / "zelt-docs-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    provider_.description = "Toys.";
    provider_.settings = {{"token", Attribute::String().Optional().Description("The token.")}};
    provider_.resources["toy_thing"].schema = {
        {"name", Attribute::String().Required().Description("The name.")}};
    provider_.resources["toy_thing"].description = "Manages a \"thing\" | more.";
    // Copied before the importer is set below, so toy_old_thing does not import. Several cases
    // rely on that: its page has no Import section, and an import.sh for it is a fault. Moving
    // this line below the importer would break them.
    provider_.resources["toy_old_thing"] = provider_.resources["toy_thing"];
    provider_.resources["toy_old_thing"].deprecation_message = "Use toy_thing instead";
    // Refuses an id with a character other than a digit: "12" passes, "a/12" gives the error. The
    // id in an import.sh is tried against this function, so its message turns up in what Check
    // reports.
    provider_.resources["toy_thing"].import = [](framework::ResourceData& data, const std::any&) {
      if (data.Id().find_first_not_of("0123456789") == std::string::npos) return base::Status();
      return base::Status::Error("Import Id \"" + data.Id() + "\" is not ID formatted");
    };
    provider_.data_sources["toy_lookup"].schema = {
        {"size", Attribute::Int().Computed().Description("The size.")}};
    provider_.data_sources["toy_lookup"].description = "Looks a size up.";
    framework::Function twice;
    twice.summary = "Twice a text";
    twice.description = "The text written twice.";
    // The last value of `parts` marks it as one that may be null, which the function page says
    // next to its type.
    twice.parameters = {{"text", Attribute::String(), "The text."},
                        {"parts", Attribute::ListOf(AttributeKind::kString), "More.", true}};
    twice.return_type = Attribute::String();
    provider_.functions["twice"] = twice;
    WriteExamples();
  }

  // `relative` to the test's directory.
  void WriteFile(const fs::path& relative, const std::string& text) {
    // An ofstream creates the file but not its directories, so these have to come first.
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative) << text;
  }

  // Also run again by the table of faults after it has wiped the directory, so it must recreate
  // all that a clean Write needs, the docs directory included. It leaves out the pages themselves,
  // which Write makes.
  void WriteExamples() {
    fs::create_directories(dir_ / "docs");
    WriteFile("examples/provider/provider.tf", "provider \"toy\" {}\n");
    WriteFile("examples/resources/toy_thing/resource.tf", "resource \"toy_thing\" \"a\" {\n  name = \"a\"\n}\n");
    WriteFile("examples/resources/toy_thing/import.sh",
              "# A thing is imported by its id.\nterraform import toy_thing.a 12\n");
    WriteFile("examples/resources/toy_old_thing/resource.tf", "resource \"toy_old_thing\" \"a\" {\n}\n");
    WriteFile("examples/data-sources/toy_lookup/data-source.tf", "data \"toy_lookup\" \"a\" {}\n");
  }
  // A destructor must not throw, so the overload with an error code is used and a failed removal
  // is ignored.
  ~DocsTreeTest() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Built anew for each Write or Check, so that a change a test has just made to provider_ is
  // taken into account. Both subcategory prefixes fit toy_lookup, and its page is expected under
  // "Lookups", the longer one; toy_thing matches `toy_` alone and goes under "Toys".
  DocsTree Docs() const {
    return {.provider = provider_,
            .type_prefix = "toy_",
            .provider_title = "Toy",
            .binary_name = "terraform-provider-toy",
            .subcategories = {{"toy_", "Toys"}, {"toy_lookup", "Lookups"}},
            .dir = dir_ / "docs",
            .readme = dir_ / "README.md",
            .examples = dir_ / "examples"};
  }

  // Returns the problems Write reports, empty when all went well, and drops the list of files
  // written.
  std::vector<std::string> WriteAll() {
    std::vector<std::string> written;
    return Write(Docs(), &written);
  }

  // `page` is relative to the docs directory.
  std::string Read(const std::string& page) const {
    // A page that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed match and not as an error of its own. A page may also step out of docs, as
    // "../README.md" does.
    std::ifstream in(dir_ / "docs" / page);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Changes the first occurrence only. The text must be there: otherwise a case would spoil
  // nothing and fail later for a reason hard to see. The page is read in full before it is opened
  // for writing, which empties it.
  void Replace(const std::string& page, const std::string& from, const std::string& to) {
    std::string text = Read(page);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(dir_ / "docs" / page) << text;
  }

  // Root of the test's tree, holding docs, examples and README.md.
  fs::path dir_;
  // Tests change this in place to make pages stale; one that goes on to other cases has to put it
  // back.
  framework::ProviderDefinition provider_;
};

// Goes through the life of a tree: a first Write creates it, Check accepts it, then prose is added
// by hand, the schema changes, and a second Write must refresh the generated part without touching
// that prose.
TEST_F(DocsTreeTest, WriteCreatesPagesThatPassAndKeepsTheProseAroundThem) {
  std::vector<std::string> written;
  ASSERT_THAT(Write(Docs(), &written), IsEmpty());
  // The index, two resource pages, one data source page, one function page and the README.
  EXPECT_EQ(written.size(), 6u);
  EXPECT_THAT(Check(Docs()), IsEmpty());
  // The only page compared whole, so it also fixes the front matter, the blank lines around the
  // markers and the newline at the end. It has no subcategory line, unlike the pages of types.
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
  // The file name drops the type prefix, so toy_thing is found in thing.md, while the title and
  // the heading keep the full name.
  EXPECT_THAT(Read("resources/thing.md"), HasSubstr("---\n"
                                                    "page_title: \"toy_thing Resource - terraform-provider-toy\"\n"
                                                    "subcategory: \"Toys\"\n"
                                                    "description: |-\n"
                                                    "  Manages a \"thing\" | more.\n"
                                                    "---\n"
                                                    "\n"
                                                    "# toy_thing\n\n" + std::string(kBeginMarker) +
                                                    "\n\n## Example Usage\n\n```hcl\nresource \"toy_thing\" \"a\" {\n"
                                                    "  name = \"a\"\n}\n```\n\n"
                                                    "## Argument Reference\n\n- `name` - (Required, string) "
                                                    "The name.\n"));
  // The command from import.sh appears twice: as it was written, and turned into an `import` block
  // with the id as a quoted string. The end marker right after it shows that Import closes the
  // generated part.
  EXPECT_THAT(Read("resources/thing.md"), HasSubstr("\n## Import\n\nA thing is imported by its id.\n\n"
                                                    "```sh\nterraform import toy_thing.a 12\n```\n\n"
                                                    "With Terraform 1.5 or later, or OpenTofu, an `import` block "
                                                    "does the same:\n\n```hcl\nimport {\n  to = toy_thing.a\n"
                                                    "  id = \"12\"\n}\n```\n\n" + std::string(kEndMarker) + "\n"));
  // toy_old_thing has no importer, so its page must not promise an import.
  EXPECT_THAT(Read("resources/old_thing.md"), Not(HasSubstr("## Import")));
  EXPECT_THAT(Read("index.md"), HasSubstr("## Example Usage\n\n```hcl\nprovider \"toy\" {}\n```\n\n"
                                          "## Argument Reference\n"));
  EXPECT_THAT(Read("data-sources/lookup.md"),
              HasSubstr("page_title: \"toy_lookup Data Source - terraform-provider-toy\"\nsubcategory: \"Lookups\"\n"));
  EXPECT_THAT(Read("index.md"), HasSubstr("---\npage_title: \"Provider: Toy\"\ndescription: |-\n  Toys.\n---\n"));
  // The `|` in the description is escaped, as it would otherwise end the table cell. A deprecated
  // type shows its deprecation message in place of its description, with a full stop added, and
  // comes after toy_thing although its name sorts first.
  EXPECT_THAT(Read("../README.md"),
              HasSubstr("| Toys | [`toy_thing`](docs/resources/thing.md) | resource | Manages a \"thing\" \\| more. |\n"
                        "| Toys | [`toy_old_thing`](docs/resources/old_thing.md) | resource, deprecated | "
                        "Use toy_thing instead. |\n"
                        "| Lookups | [`toy_lookup`](docs/data-sources/lookup.md) | data source | Looks a size up. |\n"));
  EXPECT_THAT(Read("data-sources/lookup.md"), HasSubstr("- `size` - (number) The size.\n\n" +
                                                        std::string(kEndMarker) + "\n"));
  EXPECT_THAT(Read("index.md"), HasSubstr("- `token` - (Optional, string) The token.\n"));

  // Prose goes in on both sides of the generated part, here between the heading and the begin
  // marker and next after the end marker, because Write has to keep both.
  Replace("resources/thing.md", "# toy_thing\n", "# toy_thing\n\nHand-written.\n");
  std::ofstream(dir_ / "docs/resources/thing.md", std::ios::app) << "\n## Behaviour\n\nBy name.\n";
  provider_.resources["toy_thing"].schema["name"].Description("The thing's name.");
  // Cleared so that the list checked below holds the second Write alone and not the six files of
  // the first.
  written.clear();
  ASSERT_THAT(Write(Docs(), &written), IsEmpty());
  // Only the page whose content changed is written; the others, already up to date, are left out
  // of the list.
  EXPECT_THAT(written, ElementsAre((dir_ / "docs/resources/thing.md").string()));
  EXPECT_THAT(Read("resources/thing.md"), HasSubstr("# toy_thing\n\nHand-written.\n"));
  EXPECT_THAT(Read("resources/thing.md"), HasSubstr("The thing's name.\n"));
  // The end marker is matched together with the section after it, so the test also notices if
  // Write moves the prose or changes the blank line between them.
  EXPECT_THAT(Read("resources/thing.md"), HasSubstr(std::string(kEndMarker) + "\n\n## Behaviour\n\nBy name.\n"));
  EXPECT_THAT(Check(Docs()), IsEmpty());
}

// A table of faults, each applied to a freshly written tree. A spoiler has to cause exactly one
// problem, so those that change a definition or an example often also adjust whatever else Check
// would complain about.
TEST_F(DocsTreeTest, CheckNamesEachFaultAndHowToMendIt) {
  struct Case {
    const char* name;
    // Runs after the clean Write and before Check. It may change files, provider_ or both; the
    // loop undoes either.
    std::function<void()> spoil;
    std::vector<std::string> texts;  // in the one problem Check reports
    // True where one more Write is enough to repair the tree. False where a person has to act,
    // such as adding a description or removing a stray page; Write and Check must then both go on
    // reporting a problem.
    bool mended_by_write;
  };
  // Texts that begin with `-` or `+` after a newline are lines of a diff: minus for what the page
  // holds, plus for what belongs there. In "-- `name`" the first dash is the diff's and the second
  // is the list's own.
  const std::vector<Case> cases = {
      {"a stale attribute list",
       [this] { Replace("resources/thing.md", "(Required, string) The name.", "(Optional) A name."); },
       {"resources/thing.md is stale", "schema and examples of toy_thing", "\n-- `name` - (Optional) A name.\n",
        "\n+- `name` - (Required, string) The name.\n", "\n ## Argument Reference\n", "Run `make docs`"},
       true},
      {"stale provider settings",
       [this] { provider_.settings["token"].Sensitive(); },
       {"index.md is stale", "schema and examples of the provider settings", "+- `token` - (Optional, string, sensitive)"},
       true},
      {"a missing page",
       [this] { fs::remove(dir_ / "docs/data-sources/lookup.md"); },
       {"data-sources/lookup.md is missing: it documents toy_lookup", "make docs"},
       true},
      {"a page without markers",
       [this] {
         // Read before the file is opened for writing, since opening it empties it. What is kept
         // ends just before the begin marker, so the front matter and the heading survive and only
         // the generated part is missing.
         const std::string text = Read("resources/thing.md");
         std::ofstream(dir_ / "docs/resources/thing.md") << text.substr(0, text.find(kBeginMarker));
       },
       {"resources/thing.md has no generated part", "make docs"},
       true},
      {"two generated parts",
       [this] {
         // Appends a second pair of markers. Which part to replace is then ambiguous, so Write is
         // expected to refuse rather than choose.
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
         // Keeps the page from its heading on, which takes away the whole front matter but leaves
         // the generated part intact.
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
       {"README.md is stale", "of the registered types", "+| Lookups | [`toy_lookup`]"},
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
         // Clears the text of `parts`, the second parameter. Write is then run on the changed
         // definition; Check has to report the missing text alone, with no complaint about a stale
         // page beside it.
         provider_.functions["twice"].parameters[1].description.clear();
         std::vector<std::string> written;
         Write(Docs(), &written);
       },
       {"function twice: its parameter `parts` has no text"},
       false},
      {"a type without a description",
       [this] {
         // The description also feeds the front matter and the README table, yet the missing text
         // must be the one problem reported.
         provider_.data_sources["toy_lookup"].description.clear();
         std::vector<std::string> written;
         Write(Docs(), &written);
       },
       {"toy_lookup has no description"},
       false},
      {"a type in no subcategory",
       [this] {
         // The name lacks the `toy_` prefix, so no entry of the subcategories fits it. The rest is
         // copied from toy_thing to give the type a valid schema and description.
         provider_.resources["gizmo"] = provider_.resources["toy_thing"];
         // The copy brings toy_thing's importer along; left in place, it would call for an
         // import.sh and add a second problem.
         provider_.resources["gizmo"].import = nullptr;
         // Without an example of its own the type would be reported for that as well.
         WriteFile("examples/resources/gizmo/resource.tf", "resource \"gizmo\" \"a\" {}\n");
         std::vector<std::string> written;
         Write(Docs(), &written);
       },
       {"gizmo is in no subcategory"},
       false},
      {"an attribute without a description",
       [this] {
         // The block has a description and the attribute inside it has none, so the fault must be
         // found one level down and named by its path, `rule.port`.
         provider_.resources["toy_thing"].schema["rule"] =
             Attribute::ListOfBlocks({{"port", Attribute::Int().Optional()}}).Optional().Description("A rule.");
         std::vector<std::string> written;
         Write(Docs(), &written);
       },
       {"toy_thing: `rule.port` has no description"},
       false},
      {"a stale Example Usage",
       [this] { WriteFile("examples/data-sources/toy_lookup/data-source.tf", "data \"toy_lookup\" \"b\" {}\n"); },
       {"data-sources/lookup.md is stale", "\n+data \"toy_lookup\" \"b\" {}\n"},
       true},
      {"a type without an example",
       [this] {
         // Uses toy_old_thing because it has no import.sh, so the example is the one file its
         // directory is left without.
         fs::remove(dir_ / "examples/resources/toy_old_thing/resource.tf");
         WriteAll();
       },
       {"toy_old_thing has no example: write", "examples/resources/toy_old_thing/resource.tf", "test_examples.py"},
       false},
      {"an example that does not show its type",
       [this] {
         // The file exists and holds a resource block, but for toy_thing. Having an example is not
         // enough; it must contain a block of the type it stands for.
         WriteFile("examples/resources/toy_old_thing/resource.tf", "resource \"toy_thing\" \"a\" {}\n");
         WriteAll();
       },
       {"examples/resources/toy_old_thing/resource.tf is the example of toy_old_thing but has no "
        "`resource \"toy_old_thing\"` block"},
       false},
      {"an example of no registered type",
       [this] { WriteFile("examples/data-sources/toy_gone/data-source.tf", "data \"toy_gone\" \"a\" {}\n"); },
       {"examples/data-sources/toy_gone is the example of no registered type: there is no data source toy_gone"},
       false},
      {"a type that imports without an import.sh",
       [this] {
         // toy_thing has an importer, so its page needs an import command to show.
         fs::remove(dir_ / "examples/resources/toy_thing/import.sh");
         WriteAll();
       },
       {"toy_thing imports but has no", "examples/resources/toy_thing/import.sh"},
       false},
      {"an import.sh of a type that does not import",
       [this] {
         // The script itself is well formed and names the right type; the fault is that
         // toy_old_thing has no importer.
         WriteFile("examples/resources/toy_old_thing/import.sh", "# By id.\nterraform import toy_old_thing.a 12\n");
       },
       {"examples/resources/toy_old_thing/import.sh shows an import of toy_old_thing, which does not import"},
       false},
      {"an import.sh whose id the importer refuses",
       [this] {
         // The line parses, as "a/12" is one word without quotes. It is the importer that refuses
         // the slash, and its own words must be part of the message.
         WriteFile("examples/resources/toy_thing/import.sh", "# By id.\nterraform import toy_thing.a a/12\n");
         WriteAll();
       },
       {"import.sh: the importer of toy_thing refuses the id `a/12`: Import Id \"a/12\" is not ID formatted"},
       false},
      {"an import.sh of another type",
       [this] {
         // The id 12 is valid and the type is registered, but the command belongs to another type
         // than the directory it lies in.
         WriteFile("examples/resources/toy_thing/import.sh", "# By id.\nterraform import toy_old_thing.a 12\n");
         WriteAll();
       },
       {"imports `toy_old_thing.a`, not a toy_thing"},
       false},
      {"an import.sh without its comment",
       [this] {
         // The parser's complaint from ImportScriptTest comes back here with the path of the
         // script in front, so a reader knows which file to mend.
         WriteFile("examples/resources/toy_thing/import.sh", "terraform import toy_thing.a 12\n");
         WriteAll();
       },
       {"examples/resources/toy_thing/import.sh: it opens with no comment"},
       false},
      {"a hand-written section the generated part holds",
       [this] { std::ofstream(dir_ / "docs/resources/thing.md", std::ios::app) << "\n## Import\n\nBy name.\n"; },
       {"resources/thing.md has a hand-written `## Import` besides the generated one"},
       false},
      {"prose that would read as part of Import",
       [this] { std::ofstream(dir_ / "docs/resources/thing.md", std::ios::app) << "\nThe id is a number.\n"; },
       {"resources/thing.md has prose right after its generated part", "`## Behaviour`"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from nothing because Write keeps prose and Check reports stray pages: what one case
    // left behind would count against the next. This removes the directory itself, and
    // WriteExamples creates it again.
    fs::remove_all(dir_);
    WriteExamples();
    // Some spoilers change provider_ and not the files, so it is copied here and put back at the
    // end of the round.
    const framework::ProviderDefinition original = provider_;
    // The tree must be clean before it is spoiled; otherwise a problem found below could not be
    // put down to this case.
    ASSERT_THAT(WriteAll(), IsEmpty());
    c.spoil();
    const std::vector<std::string> problems = Check(Docs());
    // Exactly one, so that a single mistake does not bury its cause under further messages. It is
    // an ASSERT because problems[0] is read next.
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
    for (const std::string& text : c.texts) EXPECT_THAT(problems[0], HasSubstr(text));
    // Has to come after the Check above, since it may repair the very fault that was to be
    // reported. For a fault it cannot mend, Write must say so and not return an empty list.
    EXPECT_EQ(WriteAll().empty(), c.mended_by_write);
    // Confirms the result on disk: a Write that reported success must leave a tree that passes,
    // and an unmended fault must still be found.
    EXPECT_EQ(Check(Docs()).empty(), c.mended_by_write);
    provider_ = original;
  }
}

}  // namespace
}  // namespace zeltdocs
