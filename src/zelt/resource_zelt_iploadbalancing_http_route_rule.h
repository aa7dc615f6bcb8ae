// zelt_iploadbalancing_http_route_rule: one rule of an HTTP route (see
// resource_zelt_iploadbalancing_http_route.h), a test of one field of a
// request. The route is named by `route_id`, the route's id as text.
//
//   framework::ResourceType type = zelt::resourceIPLoadbalancingRouteHTTPRule();
#ifndef ZELT_ZELT_RESOURCE_ZELT_IPLOADBALANCING_HTTP_ROUTE_RULE_H_
#define ZELT_ZELT_RESOURCE_ZELT_IPLOADBALANCING_HTTP_ROUTE_RULE_H_

#include <any>

#include "base/status.h"
#include "framework/resource.h"
#include "framework/resource_data.h"

namespace zelt {

framework::ResourceType resourceIPLoadbalancingRouteHTTPRule();

// The callbacks, for tests that drive them one by one. Create and update end
// with the read.
base::Status resourceIPLoadbalancingRouteHTTPRuleCreate(framework::ResourceData& data,
                                                       const std::any& meta);
// Only checks that the rule exists: a 404 clears the id, any other failure
// is an error and leaves the recorded rule alone. Nothing is read back.
base::Status resourceIPLoadbalancingRouteHTTPRuleRead(framework::ResourceData& data,
                                                     const std::any& meta);
base::Status resourceIPLoadbalancingRouteHTTPRuleUpdate(framework::ResourceData& data,
                                                       const std::any& meta);
// A rule the API no longer knows (404) counts as deleted.
base::Status resourceIPLoadbalancingRouteHTTPRuleDelete(framework::ResourceData& data,
                                                       const std::any& meta);

}  // namespace zelt

#endif  // ZELT_ZELT_RESOURCE_ZELT_IPLOADBALANCING_HTTP_ROUTE_RULE_H_
