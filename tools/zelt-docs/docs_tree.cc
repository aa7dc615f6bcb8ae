#include "zelt-docs/docs_tree.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "zelt-docs/reference.h"

namespace zeltdocs {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr const char* kTypeFolders[] = {"resources", "data-sources"};

struct Page {
  std::string path;     // relative to the docs directory
  std::string documents;  // "zelt_x" or "the provider settings"
  std::string title;    // the first line of a page that does not exist yet
  std::string generated;
  std::vector<std::string> undescribed;  // problems, in Check's words
};

std::vector<std::string> UndescribedProblems(const std::string& owner, const framework::SchemaMap& schema) {
  std::vector<std::string> out;
  for (const std::string& path : Undescribed(schema)) {
    out.push_back(owner + ": `" + path +
                  "` has no description: add .Description(\"...\") to it in the schema.");
  }
  return out;
}

template <typename Types>
void AddTypePages(const Types& types, const std::string& folder, const std::string& prefix,
                  std::vector<Page>* pages) {
  for (const auto& [name, type] : types) {
    const bool prefixed = name.compare(0, prefix.size(), prefix) == 0;
    pages->push_back({folder + "/" + (prefixed ? name.substr(prefix.size()) : name) + ".md",
                      name, "# " + name,
                      TypeReference(type.schema, type.deprecation_message),
                      UndescribedProblems(name, WithId(type.schema))});
  }
}

std::vector<Page> ExpectedPages(const DocsTree& docs) {
  std::vector<Page> pages;
  pages.push_back({"index.md", "the provider settings", "# Provider",
                   SettingsReference(docs.provider.settings),
                   UndescribedProblems("provider settings", docs.provider.settings)});
  AddTypePages(docs.provider.resources, kTypeFolders[0], docs.type_prefix, &pages);
  AddTypePages(docs.provider.data_sources, kTypeFolders[1], docs.type_prefix, &pages);
  return pages;
}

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
  if (begins == 0 && ends == 0) return where;
  if (begins != 1 || ends != 1 || where.last < where.first) {
    where.malformed = "needs exactly one line `" + std::string(kBeginMarker) + "` followed by one line `" +
                      std::string(kEndMarker) + "`; mend the markers, then run `make docs`.";
    return where;
  }
  where.found = true;
  return where;
}

// The lines of `from` turned into `to`: "-" removed, "+" added, " " kept,
// the kept ones only near a change. Generated parts are short, so a plain
// longest common subsequence does.
std::string LineDiff(const Lines& from, const Lines& to) {
  const size_t n = from.size(), m = to.size();
  std::vector<std::vector<size_t>> common(n + 1, std::vector<size_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      common[i][j] = from[i] == to[j] ? common[i + 1][j + 1] + 1
                                      : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::vector<std::pair<char, const std::string*>> steps;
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
    const size_t last = std::min(k + kContext, steps.size() - 1);
    for (size_t c = k > kContext ? k - kContext : 0; c <= last; ++c) shown[c] = true;
  }
  std::string out;
  for (size_t k = 0; k < steps.size(); ++k) {
    if (shown[k]) {
      out += steps[k].first + *steps[k].second + "\n";
    } else if (k == 0 || shown[k - 1]) {
      out += "...\n";
    }
  }
  return out;
}

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Problems no rewrite mends: undescribed attributes and pages of types that
// are not registered.
std::vector<std::string> Unmendable(const DocsTree& docs, const std::vector<Page>& pages) {
  std::vector<std::string> problems;
  std::set<std::string> expected;
  for (const Page& page : pages) {
    expected.insert(page.path);
    problems.insert(problems.end(), page.undescribed.begin(), page.undescribed.end());
  }
  for (const std::string folder : kTypeFolders) {
    std::error_code error;
    std::set<fs::path> files;  // in name order, so the report is stable
    for (const auto& entry : fs::directory_iterator(docs.dir / folder, error)) files.insert(entry.path());
    for (const fs::path& file : files) {
      if (file.extension() != ".md" || expected.count(folder + "/" + file.filename().string())) continue;
      problems.push_back(file.string() + " documents no registered type: there is no " + docs.type_prefix +
                         file.stem().string() + ". Remove the page or register the type.");
    }
  }
  return problems;
}

}  // namespace

std::vector<std::string> Check(const DocsTree& docs) {
  const std::vector<Page> pages = ExpectedPages(docs);
  std::vector<std::string> problems = Unmendable(docs, pages);
  for (const Page& page : pages) {
    const fs::path path = docs.dir / page.path;
    std::optional<std::string> text = ReadFile(path);
    if (!text) {
      problems.push_back(path.string() + " is missing: it documents " + page.documents +
                         ". Run `make docs` to create it, then write its prose and examples around "
                         "the generated part.");
      continue;
    }
    const Lines lines = SplitLines(*text);
    const Location where = Locate(lines);
    if (!where.malformed.empty()) {
      problems.push_back(path.string() + " " + where.malformed);
    } else if (!where.found) {
      problems.push_back(path.string() + " has no generated part listing the schema of " + page.documents +
                         ". Run `make docs` to add it at the end of the page.");
    } else {
      const Lines current(lines.begin() + where.first, lines.begin() + where.last + 1);
      const Lines wanted = Section(page);
      if (current != wanted) {
        problems.push_back(path.string() + " is stale: its generated part differs from the schema of " +
                           page.documents +
                           " (-: in the page, +: from the schema):\n" + LineDiff(current, wanted) +
                           "Run `make docs` to regenerate it.");
      }
    }
  }
  return problems;
}

std::vector<std::string> Write(const DocsTree& docs, std::vector<std::string>* written) {
  const std::vector<Page> pages = ExpectedPages(docs);
  std::vector<std::string> problems = Unmendable(docs, pages);
  for (const Page& page : pages) {
    const fs::path path = docs.dir / page.path;
    std::optional<std::string> text = ReadFile(path);
    Lines lines;
    if (text) {
      lines = SplitLines(*text);
    } else {
      lines = {page.title, ""};
    }
    const Location where = Locate(lines);
    if (!where.malformed.empty()) {
      problems.push_back(path.string() + " " + where.malformed);
      continue;
    }
    const Lines section = Section(page);
    if (where.found) {
      lines.erase(lines.begin() + where.first, lines.begin() + where.last + 1);
      lines.insert(lines.begin() + where.first, section.begin(), section.end());
    } else {
      if (!lines.empty() && !lines.back().empty()) lines.push_back("");
      lines.insert(lines.end(), section.begin(), section.end());
    }
    const std::string updated = JoinLines(lines);
    if (text && *text == updated) continue;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << updated;
    out.close();
    if (!out) {
      problems.push_back("cannot write " + path.string());
      continue;
    }
    written->push_back(path.string());
  }
  return problems;
}

}  // namespace zeltdocs
