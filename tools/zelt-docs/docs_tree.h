// The docs directory of a provider against its definition. Each page holds
// one part generated from the schema, between two marker lines; the prose
// and examples around it are written by hand:
//
//   index.md               the provider settings
//   resources/NAME.md      a resource type, NAME = its name without the prefix
//   data-sources/NAME.md   a data source, likewise
//
// Check reports what is stale or missing; Write regenerates the parts (and
// creates the page of a new type with its title) so that Check passes.
#ifndef ZELT_TOOLS_ZELT_DOCS_DOCS_TREE_H_
#define ZELT_TOOLS_ZELT_DOCS_DOCS_TREE_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/resource.h"

namespace zeltdocs {

inline constexpr std::string_view kBeginMarker =
    "<!-- BEGIN GENERATED: from the schema by `make docs`; edit the descriptions in the source, not here -->";
inline constexpr std::string_view kEndMarker = "<!-- END GENERATED -->";

// `type_prefix` ("zelt_") is left out of page names.
struct DocsTree {
  const framework::ProviderDefinition& provider;
  std::string type_prefix;
  std::filesystem::path dir;
};

// One readable text per problem, each saying how to mend it; empty when the
// docs match the definition.
std::vector<std::string> Check(const DocsTree& docs);

// Rewrites every generated part that is stale, adding it at the end of a
// page without one and creating missing pages. Returns what a rewrite
// cannot mend (a page of a type that is not registered, an attribute
// without a description), in Check's words, and `written`, the pages it
// changed.
std::vector<std::string> Write(const DocsTree& docs, std::vector<std::string>* written);

}  // namespace zeltdocs

#endif  // ZELT_TOOLS_ZELT_DOCS_DOCS_TREE_H_
