// What the DNS types share: the zone refresh that applies a zone's pending
// changes, the record lookup that can wait out a record the API does not
// show yet, and the delete and the importer ("<id>.<zone>") of records and
// redirections.
//
//   // After changing anything in `zone`; a failure is only worth a warning.
//   zelt::RefreshZoneOrWarn(data, meta, "record creation");
//
//   // Waits up to the create's timeout while the record answers 404.
//   base::Result<zelt::DomainZoneRecord> record = zelt::GetZoneRecord(
//       client, "example.org", "4213", data.WaitLimitFor(framework::Operation::kCreate));
#ifndef ZELT_ZELT_DNS_ZONE_H_
#define ZELT_ZELT_DNS_ZONE_H_

#include <any>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apiclient/zelt.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/timeouts.h"
#include "zelt/dns/records.h"
#include "zelt/import_id.h"

namespace zelt {

// POST "/domain/zone/<zone>/refresh" for the `zone` attribute of `data`;
// fails with "Error refresh ZELT Zone: <error>".
base::Status RefreshZone(const framework::ResourceData& data, const std::any& meta);

// RefreshZone after a change that has already succeeded: a failure
// is logged as "[WARN] ZELT Domain zone refresh after <change> failed: ..."
// and otherwise ignored. `change` is e.g. "record creation".
void RefreshZoneOrWarn(const framework::ResourceData& data, const std::any& meta,
                       std::string_view change);

// GET of one record. A 404 is retried for as long as `retry_not_found`
// allows (on the wait clock, framework/state_waiter.h) when it is given; any
// other failure ends the lookup at once. Fails with
// "Unable to find zone record <zone>/<id> after retries: <error>" (and, when
// the time ran out, ": raise <setting> to wait longer"), carrying
// the API error of the last attempt (apiclient::AsAPIError) when there was one.
base::Result<DomainZoneRecord> GetZoneRecord(apiclient::Client& client,
                                                        std::string_view zone,
                                                        std::string_view id,
                                                        std::optional<framework::WaitLimit> retry_not_found);

// The delete callback of a zone's records and redirections, whose object
// sits at "/domain/zone/<zone>/<kind>/<id>" ("record", "redirection"). Logs
// "[INFO] Deleting ZELT <Kind>: <zone>.<subdomain>, <id>"; a 404 counts as
// deleted (the object is gone either way), any other failure is
// "Error deleting ZELT <Kind>: <error>"; then the zone is refreshed.
base::Status DeleteFromZone(const framework::ResourceData& data, const std::any& meta,
                            std::string_view kind);

// The update of a zone's records and redirections, whose object sits at
// "/domain/zone/<zone>/<kind>/<id>": logs "[DEBUG] ZELT <Kind> update
// configuration: <literal>" (the sent record's), PUTs `body` there, failing
// with "Failed to update ZELT <Kind>: <error>", then refreshes the zone (a
// failure there only warns).
base::Status UpdateInZone(const framework::ResourceData& data, const std::any& meta,
                          std::string_view kind, std::string_view literal,
                          const nlohmann::ordered_json& body);

// For reads of a zone's records and redirections: the answer must name the
// object asked for, the id of `data` (CheckAnswerId), in its zone. A zone
// spelt in other letter case is the same zone (DNS names ignore case), and
// an answer without a zone names none other; the stored `zone` stays in
// both cases. Fails with "calling <path>:\n\t the answer names ...".
base::Status CheckAnswerNamesObject(const framework::ResourceData& data, int64_t answered_id,
                                    std::string_view answered_zone, std::string_view noun,
                                    std::string_view path);

// The importer of the zone's records and redirections: the import id is
// "<id>.<zone>", split at its first "." (so "4213.sub.example.org" is id
// 4213 of zone sub.example.org). The id must be a decimal number without
// leading zeros (the API's form) and the zone must not be empty; without a "." at all it fails with
// "Import Id is not ZELT_ID.zone formatted".
SplittingImporter ImportIdDotZone();

// The name an object of the zone answers to: "www.example.org", or the zone
// itself for the apex (an empty subdomain). For list results' names.
std::string NameInZone(std::string_view subdomain, std::string_view zone);

}  // namespace zelt

#endif  // ZELT_ZELT_DNS_ZONE_H_
