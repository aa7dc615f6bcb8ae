// Consistency checks of what a provider declares. A fault here is a
// programming error in the provider, found once when the engine is built.
#ifndef ZELT_FRAMEWORK_DEFINITION_CHECK_H_
#define ZELT_FRAMEWORK_DEFINITION_CHECK_H_

#include "base/status.h"
#include "framework/resource.h"
#include "framework/schema.h"

namespace framework {

// The first inconsistency of `schema`, e.g. `"ttl": default needs an
// optional attribute that is not computed`.
base::Status CheckSchema(const SchemaMap& schema);

// Every schema and callback table of `definition`; the message names the
// type, e.g. `resource "zelt_x": "ttl": ...`.
base::Status CheckProviderDefinition(const ProviderDefinition& definition);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_DEFINITION_CHECK_H_
