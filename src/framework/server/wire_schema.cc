/*
 * Translates the provider's attribute declarations into protocol messages and into the WireTypes
 * used for their values. Two recursions walk the same SchemaMap: FillBlock writes attributes and
 * nested blocks into a message, while ImpliedType builds the matching object type. They meet in
 * IsWireBlock and AttributeWireType, so a change to either function alters the announced schema
 * and the value layout together. What is added outside the declared schema, "id" and the timeouts
 * block, has to be added on both sides by hand.
 */
#include "framework/server/wire_schema.h"

#include <algorithm>

#include "framework/timeouts.h"

namespace framework {

namespace {

// Int becomes the host's single number type. A kind that is itself a collection falls to the
// default and yields a string.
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
  // A required attribute with an env_default gives false here, and AddAttribute then announces it
  // as optional; without one it stays required.
  return attribute.required && attribute.env_default.empty();
}

// Declared ahead because FillBlock and AddNestedBlock call each other, one round per level of
// nesting.
void FillBlock(const SchemaMap& schema, tfplugin5::Schema::Block* block);

void AddNestedBlock(const std::string& name, const Attribute& attribute,
                    tfplugin5::Schema::Block* parent) {
  auto* nested = parent->add_block_types();
  nested->set_type_name(name);
  nested->set_nesting(attribute.kind == AttributeKind::kSet ? tfplugin5::Schema::NestedBlock::SET
                                                            : tfplugin5::Schema::NestedBlock::LIST);
  // A required block needs at least one item even if no minimum was declared: required with
  // min_items 0 sends 1, with 3 sends 3. An optional block sends its minimum as it is.
  nested->set_min_items(attribute.required ? std::max(1, attribute.min_items) : attribute.min_items);
  nested->set_max_items(attribute.max_items);
  FillBlock(attribute.element_block->attributes, nested->mutable_block());
  // The nested block message has no description or deprecation of its own, so the attribute's go
  // on the block inside it. FillBlock leaves these fields unset.
  nested->mutable_block()->set_description(attribute.description);
  nested->mutable_block()->set_deprecated(!attribute.deprecated.empty());
  nested->mutable_block()->set_deprecation_message(attribute.deprecated);
}

void AddAttribute(const std::string& name, const Attribute& attribute,
                  tfplugin5::Schema::Block* block) {
  auto* wire = block->add_attributes();
  wire->set_name(name);
  wire->set_type(AttributeWireType(attribute).JsonText());
  wire->set_description(attribute.description);
  wire->set_description_kind(tfplugin5::PLAIN);
  wire->set_required(WireRequired(attribute));
  // Takes up the attributes WireRequired turned down. Required with an env_default gives required
  // false and optional true; plain required gives true and false; computed-only gives false for
  // both.
  wire->set_optional(attribute.optional || (attribute.required && !WireRequired(attribute)));
  wire->set_computed(attribute.computed);
  wire->set_sensitive(attribute.sensitive);
  wire->set_deprecated(!attribute.deprecated.empty());
  wire->set_deprecation_message(attribute.deprecated);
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
  // A schema that declares its own "id" keeps that declaration. The work is on a copy, so the
  // caller's schema is unchanged.
  if (!out.count(kIdAttributeName)) out.emplace(kIdAttributeName, IdAttribute());
  return out;
}

bool IsWireBlock(const Attribute& attribute) {
  // Computed alone gives false, so the collection is sent as an attribute. Optional and computed
  // together give true, and so does a nested collection with none of the three flags.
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
      // A nested collection's element is the object type of its own schema, which recurses through
      // ImpliedType. An element kind left undeclared counts as string.
      WireType element = attribute.is_block()
                             ? ImpliedType(attribute.element_block->attributes)
                             : PrimitiveType(attribute.element_kind.value_or(AttributeKind::kString));
      // Returns before the block mark is considered, so a map never carries it.
      if (attribute.kind == AttributeKind::kMap) return WireType::Map(element);
      WireType collection = attribute.kind == AttributeKind::kSet ? WireType::Set(element)
                                                                  : WireType::List(element);
      // The mark separates a block, where absent means empty, from a computed-only collection,
      // which keeps the plain type. It changes neither the JSON notation nor equality.
      return IsWireBlock(attribute) ? collection.AsBlockCollection() : collection;
    }
  }
  return WireType::String();
}

// For example, an int "port" and a map "tags" with no element kind give
// ["object",{"port":"number","tags":["map","string"]}].
WireType ImpliedType(const SchemaMap& schema) {
  std::map<std::string, WireType> attributes;
  for (const auto& [name, attribute] : schema) attributes.emplace(name, AttributeWireType(attribute));
  return WireType::Object(std::move(attributes));
}

tfplugin5::Schema ToWireSchema(const SchemaMap& schema, std::string_view description,
                               std::string_view deprecation_message) {
  tfplugin5::Schema wire;
  // The version is 0 for every schema made here, including those of resources, which are built on
  // this function.
  wire.set_version(0);
  FillBlock(schema, wire.mutable_block());
  wire.mutable_block()->set_description(std::string(description));
  wire.mutable_block()->set_deprecated(!deprecation_message.empty());
  wire.mutable_block()->set_deprecation_message(std::string(deprecation_message));
  return wire;
}

tfplugin5::Schema ToWireResourceSchema(const ResourceType& type) {
  tfplugin5::Schema wire = ToWireSchema(WithIdAttribute(type.schema), type.description, type.deprecation_message);
  if (!type.timeouts.declared()) return wire;
  auto* nested = wire.mutable_block()->add_block_types();
  nested->set_type_name(kTimeoutsBlockName);
  // SINGLE makes the value one object and not a collection, which is why ResourceWireType adds a
  // bare object under the same name. Change both together, or values stop matching the schema.
  nested->set_nesting(tfplugin5::Schema::NestedBlock::SINGLE);
  FillBlock(TimeoutsSchema(type.timeouts), nested->mutable_block());
  nested->mutable_block()->set_description("How long the type's waits may take.");
  return wire;
}

WireType ResourceWireType(const ResourceType& type) {
  WireType state = ImpliedType(WithIdAttribute(type.schema));
  if (!type.timeouts.declared()) return state;
  // A WireType's attributes are shared and const, so the map is copied, extended and wrapped in a
  // new object type.
  std::map<std::string, WireType> attributes = state.attributes();
  attributes.emplace(kTimeoutsBlockName, ImpliedType(TimeoutsSchema(type.timeouts)));
  return WireType::Object(std::move(attributes));
}

WireType IdentityType(const ResourceType& type) {
  std::map<std::string, WireType> parts;
  const SchemaMap schema = WithIdAttribute(type.schema);
  // Throws std::out_of_range if the identity names an attribute the schema lacks. "id" can always
  // be named, since WithIdAttribute supplies it.
  for (const auto& a : type.identity.attributes) parts.emplace(a.name, AttributeWireType(schema.at(a.name)));
  return WireType::Object(std::move(parts));
}

tfplugin5::ResourceIdentitySchema ToWireIdentitySchema(const ResourceType& type) {
  tfplugin5::ResourceIdentitySchema wire;
  wire.set_version(type.identity.version);
  const SchemaMap schema = WithIdAttribute(type.schema);
  for (const auto& a : type.identity.attributes) {
    const Attribute& attribute = schema.at(a.name);
    auto* part = wire.add_identity_attributes();
    part->set_name(a.name);
    part->set_type(AttributeWireType(attribute).JsonText());
    part->set_required_for_import(a.required_for_import);
    // Exactly one of the two import flags is set for each part.
    part->set_optional_for_import(!a.required_for_import);
    part->set_description(attribute.description);
  }
  return wire;
}

tfplugin5::Function ToWireFunction(const Function& function) {
  tfplugin5::Function wire;
  for (const auto& p : function.parameters) {
    auto* parameter = wire.add_parameters();
    parameter->set_name(p.name);
    parameter->set_type(AttributeWireType(p.type).JsonText());
    parameter->set_allow_null_value(p.allow_null);
    parameter->set_allow_unknown_values(false);
    parameter->set_description(p.description);
    parameter->set_description_kind(tfplugin5::PLAIN);
  }
  // The accessor ends in an underscore because the field is called return, a C++ keyword.
  wire.mutable_return_()->set_type(AttributeWireType(function.return_type).JsonText());
  wire.set_summary(function.summary);
  wire.set_description(function.description);
  wire.set_description_kind(tfplugin5::PLAIN);
  wire.set_deprecation_message(function.deprecation_message);
  return wire;
}

}  // namespace framework
