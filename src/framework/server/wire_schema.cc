#include "framework/server/wire_schema.h"

#include <algorithm>

namespace framework {

namespace {

WireType PrimitiveType(AttributeKind kind) {
  switch (kind) {
    case AttributeKind::kInt: return WireType::Number();
    case AttributeKind::kBool: return WireType::Bool();
    default: return WireType::String();  // also the element of an untyped collection
  }
}

// The host checks required attributes before we see the configuration. One
// that an environment variable can fill must reach our own required check,
// which runs after defaults are applied.
bool WireRequired(const Attribute& attribute) {
  return attribute.required && attribute.env_default.empty();
}

void FillBlock(const SchemaMap& schema, tfplugin5::Schema::Block* block);

void AddNestedBlock(const std::string& name, const Attribute& attribute,
                    tfplugin5::Schema::Block* parent) {
  auto* nested = parent->add_block_types();
  nested->set_type_name(name);
  nested->set_nesting(attribute.kind == AttributeKind::kSet ? tfplugin5::Schema::NestedBlock::SET
                                                            : tfplugin5::Schema::NestedBlock::LIST);
  nested->set_min_items(attribute.required ? std::max(1, attribute.min_items) : attribute.min_items);
  nested->set_max_items(attribute.max_items);
  FillBlock(attribute.element_block->attributes, nested->mutable_block());
  nested->mutable_block()->set_description(attribute.description);
  nested->mutable_block()->set_deprecated(!attribute.deprecated.empty());
}

void AddAttribute(const std::string& name, const Attribute& attribute,
                  tfplugin5::Schema::Block* block) {
  auto* wire = block->add_attributes();
  wire->set_name(name);
  wire->set_type(AttributeWireType(attribute).JsonText());
  wire->set_description(attribute.description);
  wire->set_description_kind(tfplugin5::PLAIN);
  wire->set_required(WireRequired(attribute));
  wire->set_optional(attribute.optional || (attribute.required && !WireRequired(attribute)));
  wire->set_computed(attribute.computed);
  wire->set_sensitive(attribute.sensitive);
  wire->set_deprecated(!attribute.deprecated.empty());
}

void FillBlock(const SchemaMap& schema, tfplugin5::Schema::Block* block) {
  block->set_description_kind(tfplugin5::PLAIN);
  for (const auto& [name, attribute] : schema) {
    if (IsWireBlock(attribute)) {
      AddNestedBlock(name, attribute, block);
    } else {
      AddAttribute(name, attribute, block);
    }
  }
}

}  // namespace

SchemaMap WithIdAttribute(const SchemaMap& schema) {
  SchemaMap out = schema;
  if (!out.count(kIdAttributeName)) out.emplace(kIdAttributeName, IdAttribute());
  return out;
}

bool IsWireBlock(const Attribute& attribute) {
  return attribute.is_block() && (attribute.required || attribute.optional || !attribute.computed);
}

WireType AttributeWireType(const Attribute& attribute) {
  switch (attribute.kind) {
    case AttributeKind::kString:
    case AttributeKind::kInt:
    case AttributeKind::kBool: return PrimitiveType(attribute.kind);
    case AttributeKind::kList:
    case AttributeKind::kSet:
    case AttributeKind::kMap: {
      WireType element = attribute.is_block()
                             ? ImpliedType(attribute.element_block->attributes)
                             : PrimitiveType(attribute.element_kind.value_or(AttributeKind::kString));
      if (attribute.kind == AttributeKind::kMap) return WireType::Map(element);
      WireType collection = attribute.kind == AttributeKind::kSet ? WireType::Set(element)
                                                                  : WireType::List(element);
      return IsWireBlock(attribute) ? collection.AsBlockCollection() : collection;
    }
  }
  return WireType::String();
}

WireType ImpliedType(const SchemaMap& schema) {
  std::map<std::string, WireType> attributes;
  for (const auto& [name, attribute] : schema) attributes.emplace(name, AttributeWireType(attribute));
  return WireType::Object(std::move(attributes));
}

tfplugin5::Schema ToWireSchema(const SchemaMap& schema, std::string_view description,
                               std::string_view deprecation_message) {
  tfplugin5::Schema wire;
  wire.set_version(0);
  FillBlock(schema, wire.mutable_block());
  wire.mutable_block()->set_description(std::string(description));
  wire.mutable_block()->set_deprecated(!deprecation_message.empty());
  return wire;
}

}  // namespace framework
