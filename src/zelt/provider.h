// The Zelt provider: its settings, its resource and data-source types, and
// the configure callback that builds the provider value (a Config).
#ifndef ZELT_ZELT_PROVIDER_H_
#define ZELT_ZELT_PROVIDER_H_

#include "framework/resource.h"

namespace zelt {

framework::ProviderDefinition Provider();

}  // namespace zelt

#endif  // ZELT_ZELT_PROVIDER_H_
