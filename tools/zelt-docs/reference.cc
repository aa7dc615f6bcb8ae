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
  const int least = a.required ? std::max(1, a.min_items) : a.min_items;
  const int most = a.max_items;
  if (least > 0 && least == most) return {"exactly " + std::to_string(least)};
  std::vector<std::string> bounds;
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
  bool read_only = false;
  bool replaceable = true;
};

std::string List(const SchemaMap& schema, Style style, const std::string& indent);

// One list item; a block's fields follow as a list indented below it.
std::string Item(const std::string& name, const Attribute& a, Style style, const std::string& indent) {
  std::vector<std::string> labels;
  if (!style.read_only) labels.push_back(Presence(a));
  labels.push_back(KindText(a));
  if (a.is_block()) {
    for (std::string& bound : BlockBounds(a)) labels.push_back(std::move(bound));
  }
  if (a.force_new && style.replaceable) labels.push_back("forces replacement");
  if (a.sensitive) labels.push_back("sensitive");
  if (!a.deprecated.empty()) labels.push_back("deprecated");

  std::string out = indent + "- `" + name + "` - (" + Join(labels, ", ") + ")";
  if (!a.description.empty()) out += " " + a.description;
  if (a.default_value) out += " Defaults to `" + a.default_value->DebugString() + "`.";
  if (!a.env_default.empty() && !RequiredUnlessSet(a)) {
    out += " Defaults to the environment variable `" + a.env_default + "`";
    if (MentionsFallback(a)) out += ", else `" + a.env_fallback->DebugString() + "`";
    out += ".";
  }
  if (!a.deprecated.empty()) out += " " + a.deprecated;
  out += "\n";
  if (a.is_block()) {
    out += List(a.element_block->attributes, {style.read_only || IsReadOnly(a), style.replaceable}, indent + "  ");
  }
  return out;
}

// Required first, then optional, then what only the provider fills; by name
// within each.
std::string List(const SchemaMap& schema, Style style, const std::string& indent) {
  std::vector<std::pair<int, const SchemaMap::value_type*>> order;
  for (const auto& entry : schema) {
    const Attribute& a = entry.second;
    order.emplace_back(style.read_only ? 0 : a.required ? 0 : a.optional ? 1 : 2, &entry);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string out;
  for (const auto& [rank, entry] : order) out += Item(entry->first, entry->second, style, indent);
  return out;
}

}  // namespace

SchemaMap WithId(const SchemaMap& schema) {
  SchemaMap out = schema;
  out.emplace(framework::kIdAttributeName, framework::IdAttribute());
  return out;
}

std::string TypeReference(const SchemaMap& schema, TypeKind kind) {
  SchemaMap arguments, attributes;
  for (const auto& [name, a] : schema) (IsReadOnly(a) ? attributes : arguments).emplace(name, a);
  const bool replaceable = kind == TypeKind::kResource;

  std::string out;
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

std::string SettingsReference(const SchemaMap& settings) {
  return "## Argument Reference\n\n" + List(settings, {}, "");
}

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
