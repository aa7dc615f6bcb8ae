// Attribute lists for the docs, rendered from the schema the host is given,
// so a page cannot say other than what the provider declares.
//
//   - `ttl` - (Optional, number) The time to live in seconds. Defaults to `3600`.
#ifndef ZELT_TOOLS_ZELT_DOCS_REFERENCE_H_
#define ZELT_TOOLS_ZELT_DOCS_REFERENCE_H_

#include <string>
#include <vector>

#include "framework/function.h"
#include "framework/resource.h"
#include "framework/schema.h"

namespace zeltdocs {

enum class TypeKind { kResource, kDataSource };

// A resource or data-source page's lists: "## Argument Reference" (what a
// configuration sets) and "## Attributes Reference" (the id and what only
// the provider fills). `schema` is the type's own, without the framework's
// "id".
std::string TypeReference(const framework::SchemaMap& schema, TypeKind kind);

// A resource page's "## Identity": the attributes that name its object; empty
// for a type without an identity.
std::string IdentityReference(const framework::SchemaMap& schema, const framework::Identity& identity);

// A resource page's "## List": what the `config { }` of its list for
// `terraform query` takes.
std::string ListReference(const std::string& type_name, const framework::ListResourceType& list);

// A resource page's "## Timeouts": its `timeouts` block with each
// operation's default; empty for a type that declares none.
std::string TimeoutsReference(const framework::Timeouts& timeouts);

// The index page's generated part: the provider settings.
std::string SettingsReference(const framework::SchemaMap& settings);

// A function page's generated part: its description, "## Signature"
// (`record_fqdn(subdomain string, zone string) string`) and "## Arguments".
std::string FunctionReference(const std::string& name, const framework::Function& function);

// What of a function has no text: "summary", "description" or a parameter's
// name.
std::vector<std::string> UndescribedParts(const framework::Function& function);

// `schema` as the host sees a type's: with the framework's "id" unless the
// type declares its own.
framework::SchemaMap WithId(const framework::SchemaMap& schema);

// Dotted paths ("probe.port") of the attributes without a description.
std::vector<std::string> Undescribed(const framework::SchemaMap& schema);

}  // namespace zeltdocs

#endif  // ZELT_TOOLS_ZELT_DOCS_REFERENCE_H_
