// zelt_domain_zone: the properties of one hosted DNS zone (anycast, DNSSEC
// support, name servers, time of the last update), read by name.
//
//   framework::DataSourceType type = zelt::dataSourceDomainZone();
#ifndef ZELT_ZELT_DATA_SOURCE_ZELT_DOMAIN_ZONE_H_
#define ZELT_ZELT_DATA_SOURCE_ZELT_DOMAIN_ZONE_H_

#include <any>

#include "base/status.h"
#include "framework/resource.h"
#include "framework/resource_data.h"

namespace zelt {

framework::DataSourceType dataSourceDomainZone();

// GET "/domain/zone/<name>"; sets the id to the name.
base::Status dataSourceDomainZoneRead(framework::ResourceData& data, const std::any& meta);

}  // namespace zelt

#endif  // ZELT_ZELT_DATA_SOURCE_ZELT_DOMAIN_ZONE_H_
