// The docs directory of a provider against its definition and its
// examples. Each page opens with front matter (page title, subcategory,
// description) and holds one part generated from the schema and the
// examples (examples.h), between two marker lines; the prose around them is
// written by hand:
//
//   index.md               the provider settings
//   resources/NAME.md      a resource type, NAME = its name without the prefix
//   data-sources/NAME.md   a data source, likewise
//
// A type page's part holds, in this order: the deprecation notice, Example
// Usage, Argument Reference, Attributes Reference and, for a type that
// imports, Import; the index page's Example Usage and the settings.
//
// A README outside the directory may hold a generated part too: the list of
// every registered type, linking to its page.
//
// Check reports what is stale or missing; Write regenerates the front matter
// and the parts (and creates the page of a new type with its title) so that
// Check passes.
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
inline constexpr std::string_view kFrontMatterFence = "---";

// The registry's sidebar groups type pages by subcategory, and the README's
// list follows the same groups: a type belongs to the subcategory of the
// longest `type_prefix` its name starts with.
struct Subcategory {
  std::string type_prefix;
  std::string name;
};

struct DocsTree {
  const framework::ProviderDefinition& provider;
  std::string type_prefix;     // "zelt_", left out of page names
  std::string provider_title;  // "Zelt", for "Provider: Zelt"
  std::string binary_name;     // "terraform-provider-zelt", in each type page's title
  std::vector<Subcategory> subcategories;  // in the README list's order
  std::filesystem::path dir;
  std::filesystem::path readme;    // empty: no type list is kept
  std::filesystem::path examples;  // the examples directory, in the layout examples.h describes
};

// One readable text per problem, each saying how to mend it; empty when the
// docs match the definition.
std::vector<std::string> Check(const DocsTree& docs);

// Rewrites every front matter and generated part that is stale, adding what
// a page lacks and creating missing pages. Returns what a rewrite cannot
// mend (a page of a type that is not registered, an attribute or type
// without a description, a type in no subcategory), in Check's words, and
// `written`, the pages it changed.
std::vector<std::string> Write(const DocsTree& docs, std::vector<std::string>* written);

}  // namespace zeltdocs

#endif  // ZELT_TOOLS_ZELT_DOCS_DOCS_TREE_H_
