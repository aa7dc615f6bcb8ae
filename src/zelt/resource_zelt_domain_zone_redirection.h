// zelt_domain_zone_redirection: one web redirection of a hosted zone (a
// subdomain sent on to a target, with an optional title, description and
// keywords). Every change is followed by the zone refresh of
// resource_zelt_domain_zone_record.h.
//
//   framework::ResourceType type = zelt::resourceZeltDomainZoneRedirection();
#ifndef ZELT_ZELT_RESOURCE_ZELT_DOMAIN_ZONE_REDIRECTION_H_
#define ZELT_ZELT_RESOURCE_ZELT_DOMAIN_ZONE_REDIRECTION_H_

#include <any>

#include "base/status.h"
#include "framework/resource.h"
#include "framework/resource_data.h"

namespace zelt {

framework::ResourceType resourceZeltDomainZoneRedirection();

// The callbacks, for tests that drive them one by one.
base::Status resourceZeltDomainZoneRedirectionCreate(framework::ResourceData& data,
                                                     const std::any& meta);
// A 404 clears the id (the redirection is gone); any other failure is an
// error and leaves the recorded redirection alone.
base::Status resourceZeltDomainZoneRedirectionRead(framework::ResourceData& data,
                                                   const std::any& meta);
base::Status resourceZeltDomainZoneRedirectionUpdate(framework::ResourceData& data,
                                                     const std::any& meta);
base::Status resourceZeltDomainZoneRedirectionDelete(framework::ResourceData& data,
                                                     const std::any& meta);

}  // namespace zelt

#endif  // ZELT_ZELT_RESOURCE_ZELT_DOMAIN_ZONE_REDIRECTION_H_
