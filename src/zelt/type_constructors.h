// The constructors of the provider's resource and data-source types, one per
// type file (named after the type) and registered by name in provider.cc;
// an alias name reuses its main type's constructor. A type's callbacks stay
// inside its file.
#ifndef ZELT_ZELT_TYPE_CONSTRUCTORS_H_
#define ZELT_ZELT_TYPE_CONSTRUCTORS_H_

#include "framework/resource.h"

namespace zelt {

// zelt_domain_zone: the properties of a hosted DNS zone, read by name.
framework::DataSourceType DataSourceDomainZone();
// zelt_iploadbalancing: the one load-balancer service that has the
// properties given.
framework::DataSourceType DataSourceIpLoadbalancing();
// zelt_me_paymentmean_bankaccount: one of the account's bank accounts.
framework::DataSourceType DataSourceMePaymentMeanBankAccount();
// zelt_me_paymentmean_creditcard: one of the account's credit cards.
framework::DataSourceType DataSourceMePaymentMeanCreditCard();
// zelt_cloud_region: one region of a public cloud project.
framework::DataSourceType DataSourceCloudRegion();
// zelt_cloud_regions: the region names of a public cloud project.
framework::DataSourceType DataSourceCloudRegions();

// zelt_domain_zone_record: one DNS record of a hosted zone.
framework::ResourceType ResourceDomainZoneRecord();
// zelt_domain_zone_redirection: one web redirection of a hosted zone.
framework::ResourceType ResourceDomainZoneRedirection();
// zelt_ip_reverse: the reverse DNS name of one address of an IP block.
framework::ResourceType ResourceIpReverse();

// zelt_iploadbalancing_tcp_farm: a pool of back-end servers of a
// load-balancer service, with an optional health probe.
framework::ResourceType ResourceIpLoadbalancingTcpFarm();
// zelt_iploadbalancing_tcp_farm_server: one back-end server of a TCP farm.
framework::ResourceType ResourceIpLoadbalancingTcpFarmServer();
// zelt_iploadbalancing_tcp_frontend: the listening side of a load-balancer
// service, with its default farm.
framework::ResourceType ResourceIpLoadbalancingTcpFrontend();
// zelt_iploadbalancing_http_route: an HTTP route of a load-balancer service,
// with its action.
framework::ResourceType ResourceIpLoadbalancingHttpRoute();
// zelt_iploadbalancing_http_route_rule: one condition of an HTTP route.
framework::ResourceType ResourceIpLoadbalancingHttpRouteRule();
// zelt_iploadbalancing_refresh: applies the pending changes of a service.
framework::ResourceType ResourceIpLoadbalancingRefresh();

// zelt_nexal_cloudproject: a cloud project attached to a Nexal private network.
framework::ResourceType ResourceNexalCloudProject();
// zelt_cloud_network_private: a private network of a public cloud project.
framework::ResourceType ResourceCloudNetworkPrivate();
// zelt_cloud_network_private_subnet: a subnet of a private network.
framework::ResourceType ResourceCloudNetworkPrivateSubnet();
// zelt_cloud_user: a user of a public cloud project.
framework::ResourceType ResourceCloudUser();

}  // namespace zelt

#endif  // ZELT_ZELT_TYPE_CONSTRUCTORS_H_
