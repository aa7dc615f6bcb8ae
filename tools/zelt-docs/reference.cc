/*
 * Renders schemas, identities, timeouts and functions as Markdown lists, and names what lacks a
 * description. The public functions choose headings and a style, then hand the attributes to a
 * list renderer that sorts them and formats them one at a time. A block's item calls the list
 * renderer again for its fields, with a deeper indent and the style passed down, so nesting may go
 * to any depth. The labels are worked out from the attribute's flags alone, and nothing is stored
 * between calls.
 */
#include "zelt-docs/reference.h"

#include <algorithm>
#include <utility>

namespace zeltdocs {
namespace {

using framework::Attribute;
using framework::AttributeKind;
using framework::SchemaMap;

// Only the provider fills it, so it is listed with the attributes, not the
// arguments.
bool IsReadOnly(const Attribute& a) { return a.computed && !a.required && !a.optional; }

// The host's names, which are the ones users write.
std::string PrimitiveName(AttributeKind kind) {
  switch (kind) {
    case AttributeKind::kInt: return "number";
    case AttributeKind::kBool: return "bool";
    default: return "string";
  }
}

// A list of int reads "list of number", and a collection with no element kind counts as holding
// strings. A block only the provider fills is called "objects", since users write no block for it.
std::string KindText(const Attribute& a) {
  std::string collection;
  switch (a.kind) {
    case AttributeKind::kString:
    case AttributeKind::kInt:
    case AttributeKind::kBool: return PrimitiveName(a.kind);
    case AttributeKind::kList: collection = "list"; break;
    case AttributeKind::kSet: collection = "set"; break;
    case AttributeKind::kMap: collection = "map"; break;
  }
  if (a.is_block()) return collection + (IsReadOnly(a) ? " of objects" : " of blocks");
  return collection + " of " + PrimitiveName(a.element_kind.value_or(AttributeKind::kString));
}

// The number of blocks the host accepts; a required block needs one.
std::vector<std::string> BlockBounds(const Attribute& a) {
  // A maximum of 0 means no upper bound is shown. Required with a minimum of 0 and a maximum of 1
  // gives "exactly 1"; an optional block with 2 and 5 gives "at least 2" and "at most 5".
  const int least = a.required ? std::max(1, a.min_items) : a.min_items;
  const int most = a.max_items;
  if (least > 0 && least == most) return {"exactly " + std::to_string(least)};
  std::vector<std::string> bounds;
  // "Required" already says that one is needed, so for a required block the lower bound is shown
  // only from 2 up.
  if (least > (a.required ? 1 : 0)) bounds.push_back("at least " + std::to_string(least));
  if (most > 0) bounds.push_back("at most " + std::to_string(most));
  return bounds;
}

// An empty text falls back to nothing at all, which is not worth a mention.
bool MentionsFallback(const Attribute& a) {
  return a.env_fallback && !a.env_fallback->is_null() &&
         !(a.env_fallback->kind() == framework::Value::Kind::kString && a.env_fallback->as_string().empty());
}

// A required attribute with an environment default needs a value only
// while its variable is unset; with a fallback besides, never.
bool RequiredUnlessSet(const Attribute& a) {
  return a.required && !a.env_default.empty() && !MentionsFallback(a);
}

// The order of the tests matters. A required attribute with an environment default and a fallback
// passes the first two and reads "Optional", because a configuration may leave it out; without the
// fallback it reads "Required unless" its variable is set.
std::string Presence(const Attribute& a) {
  if (RequiredUnlessSet(a)) return "Required unless `" + a.env_default + "` is set";
  if (a.required && a.env_default.empty()) return "Required";
  if (a.required || a.optional) return a.computed ? "Optional, computed" : "Optional";
  return "Computed";
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// How a list is shown: `read_only` inside something only the provider
// fills, where presence says nothing; `replaceable` for a resource, whose
// objects a change may replace (a data source's are read anew instead).
struct Style {
  // Inherited by nested blocks: once set, it stays set for everything below.
  bool read_only = false;
  bool replaceable = true;
};

// Declared ahead because items and lists call each other for nested blocks.
std::string List(const SchemaMap& schema, Style style, const std::string& indent);

// A type as users write it in a type constraint: string, list(string).
std::string TypeExpression(const Attribute& a) {
  switch (a.kind) {
    case AttributeKind::kList: return "list(" + PrimitiveName(a.element_kind.value_or(AttributeKind::kString)) + ")";
    case AttributeKind::kSet: return "set(" + PrimitiveName(a.element_kind.value_or(AttributeKind::kString)) + ")";
    case AttributeKind::kMap: return "map(" + PrimitiveName(a.element_kind.value_or(AttributeKind::kString)) + ")";
    default: return PrimitiveName(a.kind);
  }
}

// One list item; a block's fields follow as a list indented below it.
std::string Item(const std::string& name, const Attribute& a, Style style, const std::string& indent) {
  std::vector<std::string> labels;
  if (!style.read_only) labels.push_back(Presence(a));
  labels.push_back(KindText(a));
  if (a.is_block()) {
    // The loop keeps the returned vector alive until it ends, so its strings can be moved out.
    for (std::string& bound : BlockBounds(a)) labels.push_back(std::move(bound));
  }
  if (a.force_new && style.replaceable) labels.push_back("forces replacement");
  if (a.sensitive) labels.push_back("sensitive");
  if (!a.deprecated.empty()) labels.push_back("deprecated");

  std::string out = indent + "- `" + name + "` - (" + Join(labels, ", ") + ")";
  if (!a.description.empty()) out += " " + a.description;
  if (a.default_value) out += " Defaults to `" + a.default_value->DebugString() + "`.";
  // When the label already says "Required unless" the variable is set, the variable isn't named a
  // second time here.
  if (!a.env_default.empty() && !RequiredUnlessSet(a)) {
    out += " Defaults to the environment variable `" + a.env_default + "`";
    if (MentionsFallback(a)) out += ", else `" + a.env_fallback->DebugString() + "`";
    out += ".";
  }
  if (!a.deprecated.empty()) out += " " + a.deprecated;
  out += "\n";
  if (a.is_block()) {
    // The fields of a provider-filled block carry no presence label, even where their own flags
    // would give one. The two extra spaces make Markdown nest the list under this item.
    out += List(a.element_block->attributes, {style.read_only || IsReadOnly(a), style.replaceable}, indent + "  ");
  }
  return out;
}

// Required first, then optional, then what only the provider fills; by name
// within each.
std::string List(const SchemaMap& schema, Style style, const std::string& indent) {
  // Holds pointers into `schema` rather than copies of the attributes; they stay valid because the
  // map isn't changed while the list is built.
  std::vector<std::pair<int, const SchemaMap::value_type*>> order;
  for (const auto& entry : schema) {
    const Attribute& a = entry.second;
    // Under a read-only style each entry ranks 0, so the map's own order stands.
    order.emplace_back(style.read_only ? 0 : a.required ? 0 : a.optional ? 1 : 2, &entry);
  }
  // The sort must be stable: it compares ranks only, and the order within a rank is the one the
  // map gave.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string out;
  for (const auto& [rank, entry] : order) out += Item(entry->first, entry->second, style, indent);
  return out;
}

}  // namespace

SchemaMap WithId(const SchemaMap& schema) {
  SchemaMap out = schema;
  // `emplace` leaves an existing entry alone, so a type's own "id" wins over the framework's.
  out.emplace(framework::kIdAttributeName, framework::IdAttribute());
  return out;
}

std::string TypeReference(const SchemaMap& schema, TypeKind kind) {
  SchemaMap arguments, attributes;
  // Each attribute lands in exactly one list. One that is both optional and computed counts as an
  // argument, since a configuration may set it.
  for (const auto& [name, a] : schema) (IsReadOnly(a) ? attributes : arguments).emplace(name, a);
  const bool replaceable = kind == TypeKind::kResource;

  std::string out;
  // A type that takes no arguments gets no argument heading, while the attributes heading is
  // always written.
  if (!arguments.empty()) out += "## Argument Reference\n\n" + List(arguments, {false, replaceable}, "") + "\n";
  out += "## Attributes Reference\n\n";
  // The framework's id reaches the host as optional and computed, but users
  // never set it: it is listed with the attributes.
  if (!schema.count(framework::kIdAttributeName)) {
    out += Item(framework::kIdAttributeName, framework::IdAttribute(), {true, replaceable}, "");
  }
  out += List(attributes, {true, replaceable}, "");
  return out;
}

std::string IdentityReference(const SchemaMap& schema, const framework::Identity& identity) {
  if (!identity.declared()) return "";
  std::string out =
      "\n## Identity\n\nWhat names the object, for an `import` block with `identity = { ... }` and for "
      "`terraform query` (Terraform 1.12 and later):\n\n";
  // An identity may name the framework's "id", which the type's own schema lacks. `at` throws for
  // a name found in neither, so each identity attribute must exist in the schema.
  const SchemaMap with_id = WithId(schema);
  for (const framework::IdentityAttribute& part : identity.attributes) {
    const Attribute& a = with_id.at(part.name);
    // The presence label comes from the identity, not from the attribute's flags: a computed "id"
    // can be "Required" here.
    out += "- `" + part.name + "` - (" + (part.required_for_import ? "Required" : "Optional") + ", " +
           KindText(a) + ")";
    if (!a.description.empty()) out += " " + a.description;
    out += "\n";
  }
  return out;
}

std::string ListReference(const std::string& type_name, const framework::ListResourceType& list) {
  std::string out = "\n## List\n\n";
  if (!list.description.empty()) out += list.description + " ";
  out += "`terraform query` (Terraform 1.14 and later) lists them from a `.tfquery.hcl` file with `list \"" +
         type_name + "\" \"NAME\" { provider = zelt ... }`; its `config` block takes:\n\n";
  // Presence is shown because users write these settings, but "forces replacement" is not, as a
  // query replaces nothing.
  return out + List(list.schema, {false, false}, "");
}

std::string TimeoutsReference(const framework::Timeouts& timeouts) {
  if (!timeouts.declared()) return "";
  return "\n## Timeouts\n\nThe `timeouts` block sets how long the operations that wait for the API may "
         "take; a wait that runs out fails the operation and names the setting to raise.\n\n" +
         List(framework::TimeoutsSchema(timeouts), {false, false}, "");
}

std::string SettingsReference(const SchemaMap& settings) {
  return "## Argument Reference\n\n" + List(settings, {}, "");
}

std::string FunctionReference(const std::string& name, const framework::Function& function) {
  std::string out;
  if (!function.deprecation_message.empty()) out += "> **Deprecated:** " + function.deprecation_message + "\n\n";
  if (!function.description.empty()) out += function.description + "\n\n";
  std::vector<std::string> parameters;
  // Builds the signature's entries as name then type, e.g. `zone string`; a list of int would read
  // `ports list(number)`.
  for (const auto& p : function.parameters) parameters.push_back(p.name + " " + TypeExpression(p.type));
  out += "## Signature\n\n```text\n" + name + "(" + Join(parameters, ", ") + ") " +
         TypeExpression(function.return_type) + "\n```\n\n## Arguments\n\n";
  if (function.parameters.empty()) return out + "None.\n";
  for (size_t i = 0; i < function.parameters.size(); ++i) {
    const auto& p = function.parameters[i];
    // Numbered from 1 because arguments are passed by position, so the order of the parameters
    // must be kept.
    out += std::to_string(i + 1) + ". `" + p.name + "` (" + TypeExpression(p.type) + (p.allow_null ? ", may be null" : "") +
           ")";
    if (!p.description.empty()) out += " " + p.description;
    out += "\n";
  }
  return out;
}

std::vector<std::string> UndescribedParts(const framework::Function& function) {
  std::vector<std::string> out;
  if (function.summary.empty()) out.push_back("summary");
  if (function.description.empty()) out.push_back("description");
  for (const auto& p : function.parameters) {
    if (p.description.empty()) out.push_back(p.name);
  }
  return out;
}

// A block is checked itself and then searched inside: if neither `probe` nor its `port` is
// described, the result holds "probe" and "probe.port".
std::vector<std::string> Undescribed(const SchemaMap& schema) {
  std::vector<std::string> out;
  for (const auto& [name, a] : schema) {
    if (a.description.empty()) out.push_back(name);
    if (!a.is_block()) continue;
    for (const std::string& inner : Undescribed(a.element_block->attributes)) {
      out.push_back(name + "." + inner);
    }
  }
  return out;
}

}  // namespace zeltdocs
