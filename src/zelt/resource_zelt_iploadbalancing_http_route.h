// zelt_iploadbalancing_http_route: one HTTP route of a load-balancer
// service, an action (send to a farm, redirect, reject) with a weight,
// optionally on a frontend. Its conditions are separate objects, the rules
// of resource_zelt_iploadbalancing_http_route_rule.h.
//
//   framework::ResourceType type = zelt::resourceIPLoadbalancingRouteHTTP();
#ifndef ZELT_ZELT_RESOURCE_ZELT_IPLOADBALANCING_HTTP_ROUTE_H_
#define ZELT_ZELT_RESOURCE_ZELT_IPLOADBALANCING_HTTP_ROUTE_H_

#include <any>

#include "base/status.h"
#include "framework/resource.h"
#include "framework/resource_data.h"

namespace zelt {

framework::ResourceType resourceIPLoadbalancingRouteHTTP();

// The callbacks, for tests that drive them one by one. Create and update end
// with the read.
base::Status resourceIPLoadbalancingRouteHTTPCreate(framework::ResourceData& data,
                                                   const std::any& meta);
// A 404 clears the id (the route is gone); any other failure is an error and
// leaves the recorded route alone. The action is not read back.
base::Status resourceIPLoadbalancingRouteHTTPRead(framework::ResourceData& data,
                                                 const std::any& meta);
base::Status resourceIPLoadbalancingRouteHTTPUpdate(framework::ResourceData& data,
                                                   const std::any& meta);
// A route the API no longer knows (404) counts as deleted.
base::Status resourceIPLoadbalancingRouteHTTPDelete(framework::ResourceData& data,
                                                   const std::any& meta);

}  // namespace zelt

#endif  // ZELT_ZELT_RESOURCE_ZELT_IPLOADBALANCING_HTTP_ROUTE_H_
