/*
 * Copies the route tables of the API families into one vector, keeping the order of the families
 * and of the routes within each.
 */
#include "zelt-sim/api_routes.h"

namespace zeltsim {

std::vector<ApiRoute> AllApiRoutes() {
  std::vector<ApiRoute> all;
  for (std::span<const ApiRoute> family :
       {AuthRoutes(), DnsRoutes(), IpRoutes(), IpLoadbalancingRoutes(), IpLoadbalancingTcpRoutes(),
        IpLoadbalancingHttpRoutes(), CloudRoutes(), CloudNetworkRoutes(), NexalRoutes(),
        AccountRoutes()}) {
    all.insert(all.end(), family.begin(), family.end());
  }
  return all;
}

}  // namespace zeltsim
