// The examples directory in the layout the registries' doc tooling reads,
// and the page sections made from it, so that a page shows exactly what
// the examples hold (and a test plans):
//
//   provider/provider.tf               the index page's Example Usage
//   resources/NAME/resource.tf         a resource's Example Usage
//   resources/NAME/import.sh           its Import, for a type that imports
//   data-sources/NAME/data-source.tf   a data source's Example Usage
//
// NAME is the full type name (zelt_domain_zone_record). An import.sh opens
// with comment lines that say the id's form, then holds the commands:
//
//   # A record is imported by its id and its zone, joined by a dot: `ID.ZONE`.
//   terraform import zelt_domain_zone_record.www 1001.example.com
#ifndef ZELT_TOOLS_ZELT_DOCS_EXAMPLES_H_
#define ZELT_TOOLS_ZELT_DOCS_EXAMPLES_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace zeltdocs {

inline constexpr std::string_view kProviderExample = "provider/provider.tf";

// Relative to the examples directory; `resource` tells a resource from a
// data source.
std::filesystem::path UsageExample(std::string_view type_name, bool resource);
std::filesystem::path ImportExample(std::string_view type_name);

struct ImportCommand {
  std::string address;  // "zelt_domain_zone_record.www"
  std::string type;     // "zelt_domain_zone_record"
  std::string id;       // "1001.example.com"
};

struct ImportScript {
  std::string about;  // the leading comment as Markdown paragraphs
  std::vector<ImportCommand> commands;
};

// An import.sh's comment and commands. Fails, saying what is wrong, when
// there is no leading comment, no command, or a line that is neither a
// comment nor `terraform import TYPE.NAME ID`.
base::Result<ImportScript> ParseImportScript(std::string_view text);

// "## Example Usage" showing `hcl`.
std::string ExampleUsageSection(std::string_view hcl);

// "## Import": the script's comment, its commands, and the same as
// `import` blocks.
std::string ImportSection(const ImportScript& script);

}  // namespace zeltdocs

#endif  // ZELT_TOOLS_ZELT_DOCS_EXAMPLES_H_
