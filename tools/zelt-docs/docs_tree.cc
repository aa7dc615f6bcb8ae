/*
 * Computes what each documentation page should hold, from the provider's definition and the
 * example files, then either reports where the pages on disk differ or rewrites them. Check and
 * Write start alike: ExpectedPages builds the wanted text of each page along with the problems met
 * on the way, and Unmendable adds those of stray pages and examples. Both then find the front
 * matter by its fences and the generated part by its markers; Check compares these spans with the
 * wanted lines, while Write replaces them and leaves the other text in place. Nothing is kept
 * between calls, so the definition and the examples are read anew each time.
 */
#include "zelt-docs/docs_tree.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "framework/resource_data.h"
#include "zelt-docs/examples.h"
#include "zelt-docs/reference.h"

namespace zeltdocs {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The order matters: index 0 stands for resources and index 1 for data sources in TypeEntries,
// Registered and Unmendable. The same names are used below the docs directory and below the
// examples directory.
constexpr const char* kTypeFolders[] = {"resources", "data-sources"};
constexpr const char* kFunctionFolder = "functions";

// The wanted state of one page, filled by ExpectedPages and compared or applied by Check and
// Write. ExpectedPages initializes it by position, and most fields are strings, so a changed field
// order would still compile while putting texts in the wrong places.
struct Page {
  fs::path path;
  std::string documents;     // "zelt_x", "the provider settings" or "the registered types"
  std::string title;         // the first line of a page that does not exist yet
  std::string front_matter;  // between the fences; empty: the page keeps none
  // The text between the markers, without them; Section adds both when the page is compared or
  // written.
  std::string generated;
  std::vector<std::string> problems;  // what no rewrite mends, in Check's words
};

// The headings ("## Import") a generated part holds, in order.
std::vector<std::string> Headings(const std::string& generated) {
  std::vector<std::string> headings;
  std::istringstream lines(generated);
  bool in_code = false;
  for (std::string line; std::getline(lines, line);) {
    // A fence flips the state, so a `## ` comment inside an example is not taken for a heading.
    // The lines "```sh", "## note", "```", "## Import" yield only "## Import".
    if (line.rfind("```", 0) == 0) in_code = !in_code;
    if (!in_code && line.rfind("## ", 0) == 0) headings.push_back(line);
  }
  return headings;
}

// A registered type as its page and the README's list show it.
struct TypeEntry {
  std::string name;
  std::string kind;        // "Resource" or "Data Source", as registry titles say
  fs::path page;           // relative to the docs directory
  int subcategory = -1;    // index into DocsTree::subcategories; -1: none fits
  // This pointer and those below point into the provider's own definition, so the DocsTree must
  // outlive the entries and stay unchanged meanwhile.
  const framework::SchemaMap* schema = nullptr;
  std::string description;
  // Empty for a type that is not deprecated; TypeList and ExpectedPages decide by that alone.
  std::string deprecation_message;
  const framework::ImportFunc* import = nullptr;  // a resource that imports
  const framework::Identity* identity = nullptr;  // a resource's
  const framework::Timeouts* timeouts = nullptr;  // a resource's
};

// These overload pairs let the AddTypeEntries template treat both kinds of type alike: the data
// source versions return null without touching a member. An empty import function also becomes
// null here, so later code needs only one test for "does not import".
const framework::ImportFunc* ImporterOf(const framework::ResourceType& type) {
  return type.import ? &type.import : nullptr;
}
const framework::ImportFunc* ImporterOf(const framework::DataSourceType&) { return nullptr; }
const framework::Identity* IdentityOf(const framework::ResourceType& type) { return &type.identity; }
const framework::Identity* IdentityOf(const framework::DataSourceType&) { return nullptr; }

// A deprecated resource name's way off: the moved block to its current name.
std::string MovedExample(const DocsTree& docs, const std::string& name) {
  // Called for each resource, deprecated or not; a name that no move starts from gets no text, and
  // the first matching move wins.
  for (const framework::ResourceMove& move : docs.provider.moves) {
    if (move.from != name) continue;
    return "To leave the deprecated name without destroying anything (Terraform 1.8 and OpenTofu 1.10 "
           "and later), rename the resource in the configuration and add a `moved` block; the whole "
           "state moves, secrets the API shows only at creation included:\n\n```terraform\nmoved {\n  from = " +
           move.from + ".example\n  to   = " + move.to + ".example\n}\n```\n\n";
  }
  return "";
}

const framework::Timeouts* TimeoutsOf(const framework::ResourceType& type) { return &type.timeouts; }
const framework::Timeouts* TimeoutsOf(const framework::DataSourceType&) { return nullptr; }

// Makes one problem for each path that Undescribed returns; `owner` only opens the message, so
// callers can pass a phrase such as "list zelt_x" as well as a type name.
std::vector<std::string> UndescribedProblems(const std::string& owner, const framework::SchemaMap& schema) {
  std::vector<std::string> out;
  for (const std::string& path : Undescribed(schema)) {
    out.push_back(owner + ": `" + path +
                  "` has no description: add .Description(\"...\") to it in the schema.");
  }
  return out;
}

// The longest matching prefix wins. With the prefixes "zelt_" and "zelt_cloud_", the name
// "zelt_cloud_x" gets the second whichever is listed first; of two equal prefixes the earlier one
// stays. A name shorter than a prefix does not match it, as compare then sees a shorter text.
int SubcategoryOf(const DocsTree& docs, const std::string& name) {
  int best = -1;
  for (size_t i = 0; i < docs.subcategories.size(); ++i) {
    const std::string& prefix = docs.subcategories[i].type_prefix;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (best < 0 || prefix.size() > docs.subcategories[best].type_prefix.size()) best = static_cast<int>(i);
  }
  return best;
}

// Appends one entry for each registered type. Without the provider's prefix the name gives the
// page's file name: "zelt_x" with the prefix "zelt_" becomes "x.md" in `folder`, and a name
// without the prefix is used whole.
template <typename Types>
void AddTypeEntries(const DocsTree& docs, const Types& types, const char* folder, const char* kind,
                    std::vector<TypeEntry>* entries) {
  // The binding must be a reference: the entries keep addresses of the type's members, which would
  // dangle if each round worked on a copy.
  for (const auto& [name, type] : types) {
    const bool prefixed = name.compare(0, docs.type_prefix.size(), docs.type_prefix) == 0;
    const std::string stem = prefixed ? name.substr(docs.type_prefix.size()) : name;
    entries->push_back({name, kind, fs::path(folder) / (stem + ".md"), SubcategoryOf(docs, name), &type.schema,
                        type.description, type.deprecation_message, ImporterOf(type), IdentityOf(type),
                        TimeoutsOf(type)});
  }
}

// Resources come before data sources, which also sets the order of their pages and thus of the
// reported problems.
std::vector<TypeEntry> TypeEntries(const DocsTree& docs) {
  std::vector<TypeEntry> entries;
  AddTypeEntries(docs, docs.provider.resources, kTypeFolders[0], "Resource", &entries);
  AddTypeEntries(docs, docs.provider.data_sources, kTypeFolders[1], "Data Source", &entries);
  return entries;
}

// A file that cannot be opened gives nullopt, whatever the reason, while an empty file gives an
// empty string. Binary mode keeps the bytes as they are, which Write needs for its comparison with
// the updated text.
std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Inside a double-quoted YAML string a quote would end the text and a backslash would start an
// escape, so both get a backslash: a"b becomes "a\"b".
std::string YamlQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Returns the lines without fences, which FrontMatterLines adds. An empty subcategory leaves its
// line out altogether.
std::string FrontMatter(const std::string& title, const std::string& subcategory,
                        const std::string& description) {
  std::string out = "page_title: " + YamlQuoted(title) + "\n";
  if (!subcategory.empty()) out += "subcategory: " + YamlQuoted(subcategory) + "\n";
  // The description is a YAML block, so it needs no quoting, but each of its lines must be
  // indented to stay part of the block. The "-" drops the block's final line break from the value.
  out += "description: |-\n";
  std::istringstream lines(description);
  for (std::string line; std::getline(lines, line);) out += "  " + line + "\n";
  return out;
}

// A bare pipe would end the cell and a line break would end the row, so "a|b", a line break and
// "c" become "a\|b c".
std::string TableCell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

// The README's list: grouped by subcategory in the tree's order (prefixes
// of one name form one group), current names before deprecated ones,
// resources before data sources.
std::string TypeList(const DocsTree& docs, std::vector<TypeEntry> entries) {
  auto group = [&](int subcategory) {
    // Types without a subcategory get a number past the last index and so sort to the end of the
    // list.
    if (subcategory < 0) return docs.subcategories.size();
    // The first index with the same name stands for the whole group: with the names A, B, A, index
    // 2 maps to 0. The search needs no bound, since it stops at `subcategory` itself at the
    // latest.
    size_t first = 0;
    while (docs.subcategories[first].name != docs.subcategories[subcategory].name) ++first;
    return first;
  };
  auto rank = [&](const TypeEntry& e) {
    // Tuples compare from left to right and false sorts before true, which puts current types and
    // resources first. The name comes last to settle ties, as std::sort promises no order for
    // equal keys.
    return std::tuple(group(e.subcategory), !e.deprecation_message.empty(), e.kind != "Resource", e.name);
  };
  // `entries` is the function's own copy, so sorting it leaves the caller's order alone.
  std::sort(entries.begin(), entries.end(),
            [&](const TypeEntry& x, const TypeEntry& y) { return rank(x) < rank(y); });
  // A bare "README.md" has an empty parent path; making it absolute first gives a real directory
  // to compute the links from.
  const fs::path readme_dir = fs::absolute(docs.readme).parent_path();
  std::string out = "| Subcategory | Type | Kind | What it does |\n|---|---|---|---|\n";
  for (const TypeEntry& e : entries) {
    // Both sides are absolute, so the link comes out relative to the README, for example
    // "docs/resources/x.md", with forward slashes on each platform.
    const std::string link = fs::relative(fs::absolute(docs.dir / e.page), readme_dir).generic_string();
    std::string kind = e.kind == "Resource" ? "resource" : "data source";
    std::string what = e.description;
    if (!e.deprecation_message.empty()) {
      kind += ", deprecated";
      // A deprecated type's row shows the deprecation message in place of its description.
      what = e.deprecation_message + ".";
    }
    out += "| " + (e.subcategory < 0 ? std::string() : docs.subcategories[e.subcategory].name) + " | [`" +
           e.name + "`](" + link + ") | " + kind + " | " + TableCell(what) + " |\n";
  }
  return out;
}

// `provider "zelt"`, the block the provider's example configures it in.
std::string ProviderBlock(const DocsTree& docs) {
  std::string name = docs.type_prefix;
  // Only one trailing underscore goes, so "zelt_" gives "zelt"; a prefix without one is used as it
  // is.
  if (!name.empty() && name.back() == '_') name.pop_back();
  return "provider \"" + name + "\"";
}

// The Example Usage section from the example file at `relative`, which must
// use `uses` (`resource "zelt_x"`); empty, with a problem, when it cannot.
std::string UsageSection(const DocsTree& docs, const fs::path& relative, const std::string& what,
                         const std::string& uses, std::vector<std::string>* problems) {
  // A missing example leaves the section out, whereas an example that lacks the expected block is
  // reported and still shown. An empty `uses` turns that second test off.
  const fs::path path = docs.examples / relative;
  const std::optional<std::string> text = ReadFile(path);
  if (!text) {
    problems->push_back(what + " has no example: write " + path.string() +
                        ", a configuration that uses it; its page shows it as Example Usage and "
                        "tests/host/test_examples.py plans it. Then run `make docs`.");
    return "";
  }
  if (!uses.empty() && text->find(uses) == std::string::npos) {
    problems->push_back(path.string() + " is the example of " + what + " but has no `" + uses +
                        "` block: make it show the type it documents.");
  }
  return ExampleUsageSection(*text) + "\n";
}

// The Import section of a resource from its import.sh, whose ids its
// importer must take; import.sh exists exactly for the types that import.
std::string ImportSectionOf(const DocsTree& docs, const TypeEntry& e, std::vector<std::string>* problems) {
  const fs::path path = docs.examples / ImportExample(e.name);
  const std::optional<std::string> text = ReadFile(path);
  // Both mismatches are reported: a script for a type without an importer, and an importer without
  // a script. Only when both exist is the script parsed.
  if (e.import == nullptr) {
    if (text) {
      problems->push_back(path.string() + " shows an import of " + e.name +
                          ", which does not import (its definition has no importer): remove the file, "
                          "or give the type an importer.");
    }
    return "";
  }
  if (!text) {
    problems->push_back(e.name + " imports but has no " + path.string() +
                        ": write it, a comment saying the id's form and a `terraform import " + e.name +
                        ".NAME ID` line; its page shows it as Import. Then run `make docs`.");
    return "";
  }
  base::Result<ImportScript> script = ParseImportScript(*text);
  if (!script.ok()) {
    problems->push_back(path.string() + ": " + script.status().message());
    return "";
  }
  // A bad command does not end the loop, so one run reports the faults of all commands in the
  // script.
  for (const ImportCommand& command : script->commands) {
    if (command.type != e.name) {
      problems->push_back(path.string() + " imports `" + command.address + "`, not a " + e.name +
                          ": name the type it documents.");
      // The id belongs to another type, so this type's importer is not tried on it.
      continue;
    }
    // Importers only take the id apart (the read that follows calls the
    // API), so one runs here without a configured provider.
    framework::ResourceData data(e.schema, framework::Value(), framework::Value());
    // The importer sees only the id, with null values for everything else, and may change it;
    // hence the look at data.Id() after a successful call.
    data.SetId(command.id);
    const base::Status imported = (*e.import)(data, std::any());
    if (!imported.ok()) {
      problems->push_back(path.string() + ": the importer of " + e.name + " refuses the id `" + command.id +
                          "`: " + imported.message());
    } else if (data.Id().empty()) {
      problems->push_back(path.string() + ": the importer of " + e.name + " leaves no id for `" +
                          command.id + "`");
    }
  }
  // The section is returned even if some commands were reported, so the page still shows the
  // script. The leading line break sets it off from the part above.
  return "\n" + ImportSection(*script);
}

// Builds all pages without touching the docs directory: the index, the types, the functions and,
// if there is one, the README. Problems with examples and descriptions travel in the page they
// concern.
std::vector<Page> ExpectedPages(const DocsTree& docs) {
  std::vector<Page> pages;
  // The generated text starts empty because UsageSection reports into index.problems, which exists
  // only once the page does.
  Page index{docs.dir / "index.md", "the provider settings", "# " + docs.provider_title + " Provider",
             FrontMatter("Provider: " + docs.provider_title, "", docs.provider.description), "",
             UndescribedProblems("provider settings", docs.provider.settings)};
  index.generated = UsageSection(docs, kProviderExample, "the provider", ProviderBlock(docs), &index.problems) +
                    SettingsReference(docs.provider.settings);
  if (docs.provider.description.empty()) {
    index.problems.push_back("the provider has no description: set `description` in its definition; it is "
                             "the index page's front matter and the host's schema shows it.");
  }
  pages.push_back(std::move(index));

  const std::vector<TypeEntry> entries = TypeEntries(docs);
  for (const TypeEntry& e : entries) {
    // An empty name makes FrontMatter leave out the subcategory line; the page gets a problem for
    // it further down.
    const std::string subcategory = e.subcategory < 0 ? "" : docs.subcategories[e.subcategory].name;
    const bool resource = e.kind == "Resource";
    Page page{docs.dir / e.page, e.name, "# " + e.name,
              FrontMatter(e.name + " " + e.kind + " - " + docs.binary_name, subcategory, e.description), "",
              UndescribedProblems(e.name, WithId(*e.schema))};
    if (!e.deprecation_message.empty()) page.generated = "> **Deprecated:** " + e.deprecation_message + "\n\n";
    if (resource) page.generated += MovedExample(docs, e.name);
    // The block to look for depends on the kind: `resource "zelt_x"` for a resource, `data
    // "zelt_x"` for a data source.
    page.generated += UsageSection(docs, UsageExample(e.name, resource), e.name,
                                   (resource ? "resource \"" : "data \"") + e.name + "\"", &page.problems);
    page.generated += TypeReference(*e.schema, resource ? TypeKind::kResource : TypeKind::kDataSource);
    if (e.identity) page.generated += IdentityReference(*e.schema, *e.identity);
    // Lists are looked up by the resource's name. A data source may share that name, so the kind
    // is tested too and its page gets no list part.
    if (auto list = docs.provider.list_resources.find(e.name); resource && list != docs.provider.list_resources.end()) {
      page.generated += ListReference(e.name, list->second);
      for (std::string& problem : UndescribedProblems("list " + e.name, list->second.schema)) {
        page.problems.push_back(std::move(problem));
      }
    }
    if (e.timeouts != nullptr) page.generated += TimeoutsReference(*e.timeouts);
    // Import has to stay the last section: ProseProblems checks the text below the generated part
    // only if the last heading is `## Import`.
    if (resource) page.generated += ImportSectionOf(docs, e, &page.problems);
    if (e.description.empty()) {
      page.problems.push_back(e.name + " has no description: set `description` in its constructor (one "
                                       "sentence for users); the page's front matter and the host's schema "
                                       "show it.");
    }
    if (e.subcategory < 0) {
      page.problems.push_back(e.name + " is in no subcategory: add one for its name's prefix to the docs "
                                       "tool's subcategories (tools/zelt-docs/main.cc).");
    }
    pages.push_back(std::move(page));
  }
  for (const auto& [name, function] : docs.provider.functions) {
    Page page{docs.dir / kFunctionFolder / (name + ".md"), "function " + name, "# " + name + " function",
              FrontMatter(name + " function - " + docs.binary_name, "", function.summary),
              FunctionReference(name, function),
              {}};
    for (const std::string& part : UndescribedParts(function)) {
      // `part` is either one of the two fixed words or a parameter's name, so "x" is reported as
      // "parameter `x`".
      page.problems.push_back("function " + name + ": its " +
                              (part == "summary" || part == "description" ? part : "parameter `" + part + "`") +
                              " has no text: set it in the function's declaration.");
    }
    pages.push_back(std::move(page));
  }
  // An empty path means that no README is kept up. Its page carries no front matter, which makes
  // Check and Write skip that step for it.
  if (!docs.readme.empty()) {
    pages.push_back({docs.readme, "the registered types", "# " + docs.binary_name, "", TypeList(docs, entries),
                     {}});
  }
  return pages;
}

// The last line break leaves no trace: "a" with and without one both give the single line "a".
// JoinLines ends each line with a break, so Write adds one that was missing at the end of a page.
Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string JoinLines(const Lines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Includes both fences, just like the span LocateFrontMatter finds, so the two can be compared and
// swapped as a whole.
Lines FrontMatterLines(const Page& page) {
  Lines lines = {std::string(kFrontMatterFence)};
  for (std::string& line : SplitLines(page.front_matter)) lines.push_back(std::move(line));
  lines.push_back(std::string(kFrontMatterFence));
  return lines;
}

// Includes the markers and a blank line inside each of them. Check compares these lines exactly,
// so a change to this layout makes each existing page stale until Write has run.
Lines Section(const Page& page) {
  Lines lines = {std::string(kBeginMarker), ""};
  for (std::string& line : SplitLines(page.generated)) lines.push_back(std::move(line));
  lines.push_back("");
  lines.push_back(std::string(kEndMarker));
  return lines;
}

// Where a page's generated part is: the lines [first, last] including both
// markers. `found` is false for a page without markers; a page with more
// than one part or a marker without its partner is `malformed`.
struct Location {
  bool found = false;
  // Callers must look at this before `found`, which stays false here too: a damaged page would
  // otherwise pass for one without a generated part and be given a second one.
  std::string malformed;
  size_t first = 0, last = 0;
};

Location Locate(const Lines& lines) {
  Location where;
  int begins = 0, ends = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == kBeginMarker) {
      ++begins;
      where.first = i;
    } else if (lines[i] == kEndMarker) {
      ++ends;
      where.last = i;
    }
  }
  // No marker at all is a normal state, not an error: Write then appends the part.
  if (begins == 0 && ends == 0) return where;
  // With one marker of each kind, the last test catches an end that stands above its beginning.
  if (begins != 1 || ends != 1 || where.last < where.first) {
    where.malformed = "needs exactly one line `" + std::string(kBeginMarker) + "` followed by one line `" +
                      std::string(kEndMarker) + "`; mend the markers, then run `make docs`.";
    return where;
  }
  where.found = true;
  return where;
}

// Where the front matter is: the lines [0, last] including both fences. A
// page that does not open with a fence has none.
Location LocateFrontMatter(const Lines& lines) {
  Location where;
  // Only the very first line can open front matter, so a `---` further down stays an ordinary part
  // of the page.
  if (lines.empty() || lines[0] != kFrontMatterFence) return where;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i] == kFrontMatterFence) {
      where.found = true;
      where.last = i;
      return where;
    }
  }
  where.malformed = "opens its front matter with a line `---` that no second one closes; mend it, then run "
                    "`make docs`.";
  return where;
}

// Hand-written text that clashes with the generated part: a heading of it
// written again outside it, or prose right below a part that ends in
// Import, which would read as part of the Import section.
std::vector<std::string> ProseProblems(const Page& page, const Lines& lines, const Location& where) {
  // `where` must be a found location. Check calls this only for a page with a generated part, and
  // Write only after it has put one in.
  std::vector<std::string> problems;
  const std::vector<std::string> headings = Headings(page.generated);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i >= where.first && i <= where.last) continue;
    // The whole line has to match, so `## Import notes` does not clash with a generated `##
    // Import`.
    if (std::find(headings.begin(), headings.end(), lines[i]) != headings.end()) {
      problems.push_back(page.path.string() + " has a hand-written `" + lines[i] +
                         "` besides the generated one: remove it (the generated part is made from the "
                         "schema and the examples).");
    }
  }
  if (!headings.empty() && headings.back() == "## Import") {
    size_t next = where.last + 1;
    while (next < lines.size() && lines[next].empty()) ++next;
    // A heading of any level, or the end of the page, closes the Import section; any other text
    // would run on from it.
    if (next < lines.size() && lines[next].rfind('#', 0) != 0) {
      problems.push_back(page.path.string() + " has prose right after its generated part, which ends with "
                         "`## Import`, so it would read as part of Import: put it under a heading of its "
                         "own (e.g. `## Behaviour`).");
    }
  }
  return problems;
}

// The lines of `from` turned into `to`: "-" removed, "+" added, " " kept,
// the kept ones only near a change. Generated parts are short, so a plain
// longest common subsequence does.
std::string LineDiff(const Lines& from, const Lines& to) {
  const size_t n = from.size(), m = to.size();
  // common[i][j] is the length of the longest common subsequence of `from` from line i on and `to`
  // from line j on. The extra row and column stay 0 for the empty rests, and the loops run
  // backwards because each cell needs its neighbours at i + 1 and j + 1.
  std::vector<std::vector<size_t>> common(n + 1, std::vector<size_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      common[i][j] = from[i] == to[j] ? common[i + 1][j + 1] + 1
                                      : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  // The steps point into `from` and `to` instead of copying lines, which holds because both
  // outlive the call.
  std::vector<std::pair<char, const std::string*>> steps;
  // Walks forward and takes the side that keeps the longer common rest. On a tie the removal goes
  // first, so {a, b} against {a, c} gives " a", "-b", "+c". Testing j == m first keeps the table
  // from being read past its last column.
  for (size_t i = 0, j = 0; i < n || j < m;) {
    if (i < n && j < m && from[i] == to[j]) {
      steps.emplace_back(' ', &from[i++]);
      ++j;
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      steps.emplace_back('-', &from[i++]);
    } else {
      steps.emplace_back('+', &to[j++]);
    }
  }
  constexpr size_t kContext = 2;
  std::vector<bool> shown(steps.size(), false);
  for (size_t k = 0; k < steps.size(); ++k) {
    if (steps[k].first == ' ') continue;
    // Each change shows two steps on either side, cut off at the ends: a change at step 10 shows 8
    // to 12, one at step 1 starts at 0.
    const size_t last = std::min(k + kContext, steps.size() - 1);
    for (size_t c = k > kContext ? k - kContext : 0; c <= last; ++c) shown[c] = true;
  }
  std::string out;
  for (size_t k = 0; k < steps.size(); ++k) {
    if (shown[k]) {
      out += steps[k].first + *steps[k].second + "\n";
    } else if (k == 0 || shown[k - 1]) {
      // Only the first step of a hidden run prints the dots, so a run of any length takes one
      // line.
      out += "...\n";
    }
  }
  return out;
}

// Whether `name` is registered in the folder's kind.
bool Registered(const DocsTree& docs, const std::string& folder, const std::string& name) {
  return folder == kTypeFolders[0] ? docs.provider.resources.count(name) > 0
                                   : docs.provider.data_sources.count(name) > 0;
}

// Problems no rewrite mends: undescribed attributes and types, types in no
// subcategory, missing or stale examples, and pages of types that are not
// registered.
std::vector<std::string> Unmendable(const DocsTree& docs, const std::vector<Page>& pages) {
  std::vector<std::string> problems;
  std::set<fs::path> expected;
  for (const Page& page : pages) {
    // Gathers the wanted paths first, so that the loop below can tell a stray page from a known
    // one.
    expected.insert(page.path);
    problems.insert(problems.end(), page.problems.begin(), page.problems.end());
  }
  for (const std::string folder : {kTypeFolders[0], kTypeFolders[1], kFunctionFolder}) {
    // With an error code, a folder that does not exist yields no entries instead of throwing, so a
    // provider without functions needs no such folder.
    std::error_code error;
    std::set<fs::path> files;  // in name order, so the report is stable
    for (const auto& entry : fs::directory_iterator(docs.dir / folder, error)) files.insert(entry.path());
    for (const fs::path& file : files) {
      // Files of other types are left alone. The path is put together as in ExpectedPages, so that
      // equal pages compare equal in the set.
      if (file.extension() != ".md" || expected.count(docs.dir / folder / file.filename())) continue;
      problems.push_back(folder == kFunctionFolder
                             ? file.string() + " documents no function: there is no " + file.stem().string() +
                                   ". Remove the page or declare the function."
                             : file.string() + " documents no registered type: there is no " + docs.type_prefix +
                                   file.stem().string() + ". Remove the page or register the type.");
    }
    std::set<fs::path> examples;
    for (const auto& entry : fs::directory_iterator(docs.examples / folder, error)) examples.insert(entry.path());
    for (const fs::path& example : examples) {
      // Entries here carry the full type name, such as "zelt_x", unlike the pages, whose names
      // lack the prefix.
      if (Registered(docs, folder, example.filename().string())) continue;
      problems.push_back(example.string() + " is the example of no registered type: there is no " +
                         (folder == kTypeFolders[0] ? "resource " : "data source ") +
                         example.filename().string() + ". Remove it or register the type.");
    }
  }
  return problems;
}

}  // namespace

// Changes no file, and goes on after a problem so that one run reports as much as it can. An empty
// result means that the pages match the definition and the examples.
std::vector<std::string> Check(const DocsTree& docs) {
  const std::vector<Page> pages = ExpectedPages(docs);
  std::vector<std::string> problems = Unmendable(docs, pages);
  for (const Page& page : pages) {
    const std::string path = page.path.string();
    std::optional<std::string> text = ReadFile(page.path);
    if (!text) {
      problems.push_back(path + " is missing: it documents " + page.documents +
                         ". Run `make docs` to create it, then write its prose around the generated "
                         "part.");
      continue;
    }
    const Lines lines = SplitLines(*text);
    if (!page.front_matter.empty()) {
      const Location front = LocateFrontMatter(lines);
      if (!front.malformed.empty()) {
        problems.push_back(path + " " + front.malformed);
      } else if (!front.found) {
        problems.push_back(path + " has no front matter (page title, subcategory, description of " +
                           page.documents + "). Run `make docs` to add it at the top of the page.");
      } else {
        // `last` is the closing fence itself while the end iterator is exclusive, hence the + 1.
        // Front matter and generated part are judged separately, so one page can be reported for
        // both.
        const Lines current(lines.begin(), lines.begin() + front.last + 1);
        const Lines wanted = FrontMatterLines(page);
        if (current != wanted) {
          problems.push_back(path + " has stale front matter: it differs from the definition of " +
                             page.documents + " (-: in the page, +: from the definition):\n" +
                             LineDiff(current, wanted) + "Run `make docs` to regenerate it.");
        }
      }
    }
    const Location where = Locate(lines);
    if (!where.malformed.empty()) {
      problems.push_back(path + " " + where.malformed);
    } else if (!where.found) {
      problems.push_back(path + " has no generated part listing " +
                         (page.front_matter.empty() ? "" : "the schema of ") + page.documents +
                         ". Run `make docs` to add it at the end of the page.");
    } else {
      const Lines current(lines.begin() + where.first, lines.begin() + where.last + 1);
      const Lines wanted = Section(page);
      if (current != wanted) {
        problems.push_back(path + " is stale: its generated part differs from the schema and examples of " +
                           page.documents + " (-: in the page, +: generated):\n" +
                           LineDiff(current, wanted) + "Run `make docs` to regenerate it.");
      }
      // Runs even if the part is stale, and takes the headings from the wanted text, so clashes
      // that the next Write would bring show up already.
      const std::vector<std::string> prose = ProseProblems(page, lines, where);
      problems.insert(problems.end(), prose.begin(), prose.end());
    }
  }
  return problems;
}

// Applies the same pages that Check compares and returns the problems that remain. `written` gains
// only the paths of files that were really changed.
std::vector<std::string> Write(const DocsTree& docs, std::vector<std::string>* written) {
  const std::vector<Page> pages = ExpectedPages(docs);
  std::vector<std::string> problems = Unmendable(docs, pages);
  for (const Page& page : pages) {
    const std::string path = page.path.string();
    std::optional<std::string> text = ReadFile(page.path);
    Lines lines;
    if (text) {
      lines = SplitLines(*text);
    } else {
      // A new page starts from its title and then takes the same path as an existing one, which
      // adds front matter and generated part.
      lines = {page.title, ""};
    }
    if (!page.front_matter.empty()) {
      const Location front = LocateFrontMatter(lines);
      if (!front.malformed.empty()) {
        problems.push_back(path + " " + front.malformed);
        // Leaves the whole page untouched, since with a broken fence it is unclear where the
        // hand-written text begins.
        continue;
      }
      const Lines wanted = FrontMatterLines(page);
      if (front.found) {
        // Only the fenced lines go; a blank line that followed them stays and separates the new
        // front matter from the text.
        lines.erase(lines.begin(), lines.begin() + front.last + 1);
      } else if (!lines.empty() && !lines.front().empty()) {
        // A page that had no front matter gets a blank line below the closing fence, unless it
        // already begins with one.
        lines.insert(lines.begin(), "");
      }
      lines.insert(lines.begin(), wanted.begin(), wanted.end());
    }
    // Must come after the front matter is in place, because that shifts the line numbers of the
    // markers.
    const Location where = Locate(lines);
    if (!where.malformed.empty()) {
      problems.push_back(path + " " + where.malformed);
      continue;
    }
    const Lines section = Section(page);
    if (where.found) {
      lines.erase(lines.begin() + where.first, lines.begin() + where.last + 1);
      // Inserting where the old part was removed keeps the prose above and below it in order.
      lines.insert(lines.begin() + where.first, section.begin(), section.end());
    } else {
      if (!lines.empty() && !lines.back().empty()) lines.push_back("");
      lines.insert(lines.end(), section.begin(), section.end());
    }
    // The part may have grown, shrunk or just been added, so it is located again. A clash with the
    // prose is reported but does not stop the page from being written.
    const std::vector<std::string> prose = ProseProblems(page, lines, Locate(lines));
    problems.insert(problems.end(), prose.begin(), prose.end());
    const std::string updated = JoinLines(lines);
    // An up-to-date page is neither rewritten nor listed, so a second run with the same input
    // changes nothing.
    if (text && *text == updated) continue;
    std::error_code error;
    // The error is not looked at here: if the directory is missing after all, opening the file
    // fails and is reported below.
    fs::create_directories(page.path.parent_path(), error);
    std::ofstream out(page.path, std::ios::binary | std::ios::trunc);
    out << updated;
    // Closing flushes the buffer, so the stream must be tested after it; a full disk may show only
    // at this point.
    out.close();
    if (!out) {
      problems.push_back("cannot write " + path);
      continue;
    }
    written->push_back(path);
  }
  return problems;
}

}  // namespace zeltdocs
