// zelt_domain_zone_record: one DNS record of a hosted zone, and the two zone
// operations the DNS types share: the zone refresh that applies pending
// changes, and the record lookup that can wait out a record the API does not
// show yet.
//
//   framework::ResourceType type = zelt::resourceZeltDomainZoneRecord();
//
//   // After changing anything in `zone`; a failure is only worth a warning.
//   base::Status refreshed = zelt::zeltDomainZoneRefresh(data, meta);
//
//   // Waits up to a minute while the record answers 404.
//   base::Result<zelt::ZeltDomainZoneRecord> record =
//       zelt::zeltDomainZoneRecord(client, "example.org", "4213", /*retry_not_found=*/true);
#ifndef ZELT_ZELT_RESOURCE_ZELT_DOMAIN_ZONE_RECORD_H_
#define ZELT_ZELT_RESOURCE_ZELT_DOMAIN_ZONE_RECORD_H_

#include <any>
#include <string_view>

#include "apiclient/zelt.h"
#include "base/status.h"
#include "framework/resource.h"
#include "framework/resource_data.h"
#include "zelt/types.h"

namespace zelt {

framework::ResourceType resourceZeltDomainZoneRecord();

// POST "/domain/zone/<zone>/refresh" for the `zone` attribute of `data`;
// fails with "Error refresh ZELT Zone: <error>".
base::Status zeltDomainZoneRefresh(const framework::ResourceData& data, const std::any& meta);

// zeltDomainZoneRefresh after a change that has already succeeded: a failure
// is logged as "[WARN] ZELT Domain zone refresh after <change> failed: ..."
// and otherwise ignored. `change` is e.g. "record creation".
void RefreshZoneOrWarn(const framework::ResourceData& data, const std::any& meta,
                       std::string_view change);

// GET of one record. A 404 is retried for up to a minute (on the wait clock,
// framework/state_waiter.h) when `retry_not_found` is set; any other failure
// ends the lookup at once. Fails with
// "Unable to find zone record <zone>/<id> after retries: <error>".
base::Result<ZeltDomainZoneRecord> zeltDomainZoneRecord(apiclient::Client& client,
                                                        std::string_view zone,
                                                        std::string_view id,
                                                        bool retry_not_found);

// The callbacks, for tests that drive them one by one.
base::Status resourceZeltDomainZoneRecordCreate(framework::ResourceData& data,
                                                const std::any& meta);
base::Status resourceZeltDomainZoneRecordRead(framework::ResourceData& data,
                                              const std::any& meta);
base::Status resourceZeltDomainZoneRecordUpdate(framework::ResourceData& data,
                                                const std::any& meta);
base::Status resourceZeltDomainZoneRecordDelete(framework::ResourceData& data,
                                                const std::any& meta);
// The import id is "<record id>.<zone>".
base::Status resourceZeltDomainZoneRecordImportState(framework::ResourceData& data,
                                                     const std::any& meta);

}  // namespace zelt

#endif  // ZELT_ZELT_RESOURCE_ZELT_DOMAIN_ZONE_RECORD_H_
