#include "zelt/provider.h"

namespace zelt {

// Placeholder until the settings and the registry land.
framework::ProviderDefinition Provider() { return {}; }

}  // namespace zelt
