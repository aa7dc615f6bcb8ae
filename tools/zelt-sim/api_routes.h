// One registration function per API family; each file reads like the map
// of its part of the API. Handlers run with World::mu held.
#ifndef ZELTSIM_API_ROUTES_H_
#define ZELTSIM_API_ROUTES_H_

#include "zelt-sim/router.h"
#include "zelt-sim/world.h"

namespace zeltsim {

void RegisterAuthRoutes(Router& router, World& world);
void RegisterDomainZoneRoutes(Router& router, World& world);
void RegisterIpReverseRoutes(Router& router, World& world);
void RegisterIpLoadbalancingRoutes(Router& router, World& world);
void RegisterIpLoadbalancingHttpRoutes(Router& router, World& world);
void RegisterCloudProjectRoutes(Router& router, World& world);
void RegisterNexalRoutes(Router& router, World& world);
void RegisterMePaymentMeanRoutes(Router& router, World& world);

}  // namespace zeltsim

#endif  // ZELTSIM_API_ROUTES_H_
