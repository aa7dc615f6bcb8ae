// The constructors of the provider's resource and data-source types. Each is
// defined in the type's own file and registered by name in provider.cc; an
// alias name reuses its main type's constructor.
#ifndef ZELT_ZELT_TYPE_CONSTRUCTORS_H_
#define ZELT_ZELT_TYPE_CONSTRUCTORS_H_

#include "framework/resource.h"

namespace zelt {

framework::DataSourceType dataSourceDomainZone();
framework::DataSourceType dataSourceIpLoadbalancing();
framework::DataSourceType dataSourceMePaymentmeanBankaccount();
framework::DataSourceType dataSourceMePaymentmeanCreditcard();
framework::DataSourceType dataSourcePublicCloudRegion();
framework::DataSourceType dataSourcePublicCloudRegions();

framework::ResourceType resourceIpLoadbalancingTcpFarm();
framework::ResourceType resourceIpLoadbalancingTcpFarmServer();
framework::ResourceType resourceIpLoadbalancingTcpFrontend();
framework::ResourceType resourceIPLoadbalancingRouteHTTP();
framework::ResourceType resourceIPLoadbalancingRouteHTTPRule();
framework::ResourceType resourceIPLoadbalancingRefresh();
framework::ResourceType resourceZeltDomainZoneRecord();
framework::ResourceType resourceZeltDomainZoneRedirection();
framework::ResourceType resourceZeltIpReverse();
framework::ResourceType resourcePublicCloudPrivateNetwork();
framework::ResourceType resourcePublicCloudPrivateNetworkSubnet();
framework::ResourceType resourcePublicCloudUser();
framework::ResourceType resourceNexalPublicCloudAttachment();

}  // namespace zelt

#endif  // ZELT_ZELT_TYPE_CONSTRUCTORS_H_
