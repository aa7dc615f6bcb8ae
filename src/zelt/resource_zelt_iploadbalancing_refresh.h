// zelt_iploadbalancing_refresh: applies the pending configuration changes
// of a load-balancer service. Its create waits until no refresh task of the
// service is queued or running, then, if changes are pending, starts a
// refresh and waits until that task is done. It is a one-shot action kept
// as a resource: read and delete make no call, and it runs again only when
// a change of `service_name` or `keepers` replaces it.
//
//   framework::ResourceType type = zelt::resourceIPLoadbalancingRefresh();
#ifndef ZELT_ZELT_RESOURCE_ZELT_IPLOADBALANCING_REFRESH_H_
#define ZELT_ZELT_RESOURCE_ZELT_IPLOADBALANCING_REFRESH_H_

#include <any>

#include "base/status.h"
#include "framework/resource.h"
#include "framework/resource_data.h"

namespace zelt {

framework::ResourceType resourceIPLoadbalancingRefresh();

// The callbacks, for tests that drive them one by one. Both waits of the
// create poll on the state waiter: 10 s before the first poll, then after
// 3 s, 6 s and every 10 s, for at most 10 minutes each.
base::Status resourceIPLoadbalancingRefreshCreate(framework::ResourceData& data,
                                                 const std::any& meta);
base::Status resourceIPLoadbalancingRefreshRead(framework::ResourceData& data,
                                               const std::any& meta);
base::Status resourceIPLoadbalancingRefreshDelete(framework::ResourceData& data,
                                                 const std::any& meta);

}  // namespace zelt

#endif  // ZELT_ZELT_RESOURCE_ZELT_IPLOADBALANCING_REFRESH_H_
