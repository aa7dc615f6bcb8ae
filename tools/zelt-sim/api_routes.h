// The API's routes, family by family. Each family file opens with the table
// of the paths it answers, each next to the handler that answers it, so a
// search for a path as the API documents it finds its handler.
#ifndef ZELTSIM_API_ROUTES_H_
#define ZELTSIM_API_ROUTES_H_

#include <span>
#include <vector>

#include "zelt-sim/request.h"
#include "zelt-sim/world.h"

namespace zeltsim {

// Answers one API call. Handlers run with World::mu held.
using ApiHandler = SimResponse(World& world, SimRequest& req);

// One route: the method and the path as the API documents it ("{name}"
// stands for one segment, router.h), and its handler.
struct ApiRoute {
  const char* method;
  const char* path;
  ApiHandler* handler;
};

// The tables of the families (auth.cc, dns.cc, ip.cc, iploadbalancing*.cc,
// cloud*.cc, nexal.cc, account.cc).
std::span<const ApiRoute> AuthRoutes();
std::span<const ApiRoute> DnsRoutes();
std::span<const ApiRoute> IpRoutes();
std::span<const ApiRoute> IpLoadbalancingRoutes();
std::span<const ApiRoute> IpLoadbalancingTcpRoutes();
std::span<const ApiRoute> IpLoadbalancingHttpRoutes();
std::span<const ApiRoute> CloudRoutes();
std::span<const ApiRoute> CloudNetworkRoutes();
std::span<const ApiRoute> NexalRoutes();
std::span<const ApiRoute> AccountRoutes();

// Every route the simulated API answers.
std::vector<ApiRoute> AllApiRoutes();

}  // namespace zeltsim

#endif  // ZELTSIM_API_ROUTES_H_
