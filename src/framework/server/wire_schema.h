// How the provider's declarations look to the host: the schema messages of
// the protocol and the value types they imply. Both come from the same
// decisions (which nested collections are blocks, which attributes the host
// treats as optional), so values always match the schema the host was given.
#ifndef ZELT_FRAMEWORK_SERVER_WIRE_SCHEMA_H_
#define ZELT_FRAMEWORK_SERVER_WIRE_SCHEMA_H_

#include <string_view>

#include "framework/resource.h"
#include "framework/schema.h"
#include "framework/server/proto/tfplugin5.pb.h"
#include "framework/server/wire_type.h"

namespace framework {

// Resources and data sources always carry "id" (an optional, computed
// string) unless they declare it themselves.
SchemaMap WithIdAttribute(const SchemaMap& schema);

// A configurable nested list or set is a block to the host; a computed-only
// one is an attribute holding a collection of objects.
bool IsWireBlock(const Attribute& attribute);

// The type of one attribute's values.
WireType AttributeWireType(const Attribute& attribute);

// The object type of a whole configuration or state.
WireType ImpliedType(const SchemaMap& schema);

// The schema message the host receives; `description` is the whole block's.
// A non-empty deprecation message marks the whole type deprecated.
tfplugin5::Schema ToWireSchema(const SchemaMap& schema, std::string_view description = {},
                               std::string_view deprecation_message = {});

// A resource type's schema message and the object type of its states: its
// schema with "id", and its `timeouts` block when it declares timeouts (a
// single nested block of optional strings, as hosts' other providers have
// it).
tfplugin5::Schema ToWireResourceSchema(const ResourceType& type);
WireType ResourceWireType(const ResourceType& type);

// The object type of a type's identity, and its schema message; only for a
// type that declares one.
WireType IdentityType(const ResourceType& type);
tfplugin5::ResourceIdentitySchema ToWireIdentitySchema(const ResourceType& type);

// A function's declaration; parameters never take unknown values.
tfplugin5::Function ToWireFunction(const Function& function);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_WIRE_SCHEMA_H_
