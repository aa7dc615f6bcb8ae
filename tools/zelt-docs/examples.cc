/*
 * Locates example files by type name and turns their text into the Markdown sections of a docs
 * page. An import script takes two steps: the parser checks it line by line and splits it into a
 * comment and commands, then the renderer writes each command twice, as a shell line and as an
 * `import` block. The renderer makes no checks of its own, so the rules on addresses and ids hold
 * only for scripts that came through the parser. No state is kept between calls.
 */
#include "zelt-docs/examples.h"

#include <sstream>

namespace zeltdocs {
namespace {

// Splits on runs of whitespace, so extra spaces, tabs and a trailing carriage return never end up
// in a word.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// The text as the body of an HCL string literal: quotes, backslashes and
// the template introducers escaped.
std::string HclString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\\') out += '\\';
    // HCL doubles the first character to escape an introducer: `a%{b` becomes `a%%{b`, while a `$`
    // or `%` without a brace after it stays single.
    if ((c == '$' || c == '%') && i + 1 < text.size() && text[i + 1] == '{') out += c;
    out += c;
  }
  return out + "\"";
}

base::Status LineError(size_t number, const std::string& why) {
  return base::Status::Error("line " + std::to_string(number) + ": " + why);
}

}  // namespace

std::filesystem::path UsageExample(std::string_view type_name, bool resource) {
  const std::filesystem::path dir = resource ? "resources" : "data-sources";
  return dir / std::string(type_name) / (resource ? "resource.tf" : "data-source.tf");
}

std::filesystem::path ImportExample(std::string_view type_name) {
  return std::filesystem::path("resources") / std::string(type_name) / "import.sh";
}

base::Result<ImportScript> ParseImportScript(std::string_view text) {
  ImportScript script;
  std::istringstream in{std::string(text)};
  bool in_comment = true, paragraph_open = false;
  size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // The leading comment ends at the first line that doesn't start with `#`, even a blank one; a
    // `#` line after that is refused below.
    if (in_comment && line.rfind('#', 0) == 0) {
      std::string words = line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1);
      if (IsBlank(words)) {
        paragraph_open = false;
        continue;
      }
      // Lines of one paragraph are joined by a space, and a bare `#` starts a new one: `# a`, `#
      // b`, `#`, `# c` gives "a b", an empty line, then "c".
      if (paragraph_open) {
        script.about += " ";
      } else if (!script.about.empty()) {
        script.about += "\n\n";
      }
      script.about += words;
      paragraph_open = true;
      continue;
    }
    in_comment = false;
    if (IsBlank(line)) continue;
    if (line.rfind('#', 0) == 0) {
      return LineError(number, "comments belong at the top, before the commands, where they become the "
                               "Import section's text");
    }
    const std::vector<std::string> words = Words(line);
    if (words.size() != 4 || words[0] != "terraform" || words[1] != "import") {
      return LineError(number, "expected `terraform import TYPE.NAME ID`, got `" + line + "`");
    }
    const std::string& address = words[2];
    const size_t dot = address.find('.');
    // Exactly one dot with text on both sides: `t.www` passes, while `.www`, `t.` and `t.a.b`
    // fail.
    if (dot == 0 || dot == std::string::npos || dot + 1 == address.size() ||
        address.find('.', dot + 1) != std::string::npos) {
      return LineError(number, "the address `" + address + "` is not TYPE.NAME");
    }
    const std::string& id = words[3];
    if (id.find_first_of("'\"\\$`") != std::string::npos) {
      return LineError(number, "write the id `" + id + "` as it is, without quotes or shell syntax");
    }
    script.commands.push_back({address, address.substr(0, dot), id});
  }
  // Tested before the commands, so an empty script is reported as lacking its comment.
  if (script.about.empty()) {
    return base::Status::Error("it opens with no comment: say in comment lines (`# ...`) how the id is "
                               "formed, e.g. `# A record is imported by its id and its zone, joined by a "
                               "dot: ID.ZONE.`");
  }
  if (script.commands.empty()) return base::Status::Error("it holds no `terraform import TYPE.NAME ID` line");
  return script;
}

std::string ExampleUsageSection(std::string_view hcl) {
  // Trailing newlines and spaces go, so that the closing fence follows the last line of code
  // directly.
  std::string body(hcl);
  while (!body.empty() && (body.back() == '\n' || body.back() == ' ')) body.pop_back();
  return "## Example Usage\n\n```hcl\n" + body + "\n```\n";
}

std::string ImportSection(const ImportScript& script) {
  std::string out = "## Import\n\n" + script.about + "\n\n```sh\n";
  for (const ImportCommand& c : script.commands) out += "terraform import " + c.address + " " + c.id + "\n";
  out += "```\n\nWith Terraform 1.5 or later, or OpenTofu, an `import` block does the same:\n\n```hcl\n";
  for (size_t i = 0; i < script.commands.size(); ++i) {
    const ImportCommand& c = script.commands[i];
    if (i > 0) out += "\n";
    out += "import {\n  to = " + c.address + "\n  id = " + HclString(c.id) + "\n}\n";
  }
  return out + "```\n";
}

}  // namespace zeltdocs
