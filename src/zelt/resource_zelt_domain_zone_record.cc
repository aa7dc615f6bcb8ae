/*
 * Manages the DNS records of a hosted zone through callbacks that are collected in one resource
 * type. Create posts a record, searches the zone for it when the answer carries id 0, and stores
 * the id that read, update and delete later put in their paths. Create and update both refresh the
 * zone after the change and finish with the read, which copies the API's answer into the resource
 * data. Delete refreshes as well but reads nothing back, and import makes no call, it only splits
 * the given text into record id and zone.
 */
#include "zelt/resource_zelt_domain_zone_record.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "apiclient/error.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/retry.h"
#include "zelt/config.h"
#include "zelt/path.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::ResourceData;

// How long a record the API has just created may stay invisible.
constexpr auto kNewRecordTimeout = std::chrono::minutes(1);

// The collection path serves the create and the listing of ids; the path below, with the record id
// added, serves get, update and delete. ApiPath fills in the placeholders in order, zone first.
constexpr std::string_view kRecordsPath = "/domain/zone/%s/record";
constexpr std::string_view kRecordPath = "/domain/zone/%s/record/%s";

// For lookups that fail after the POST has already succeeded: the record may exist in the zone
// although no id was stored for it, which is why the text speaks of orphans.
base::Status OrphanRecordsError(std::string_view zone, const base::Status& cause) {
  return base::Status::Error(base::Format(
      "Error calling /domain/zone/%s. Zone may have been left with orphan records!:\n\t %q",
      {zone, cause.message()}));
}

// Covers the case where the calls themselves worked but gave no match: the id list was empty, or
// none of the fetched records equals what was sent.
base::Status InconsistencyError(std::string_view zone) {
  return base::Status::Error(base::Format(
      "API inconsistency: record creation on zone %s didn't fail but unable to retrieve it.",
      {zone}));
}

// The API sometimes creates a record but answers id 0. The record is then
// the newest one of the zone that matches what was sent, so the ids are
// searched from the highest down and the first match wins.
base::Result<ZeltDomainZoneRecord> FindCreatedRecord(apiclient::Client& client,
                                                     std::string_view zone,
                                                     const ZeltDomainZoneRecord& sent) {
  // The list is asked for with the creation record as its body, as the API
  // expects of this call.
  std::vector<int32_t> ids;
  base::Status listed =
      client.CallAPI("GET", ApiPath(kRecordsPath, {zone}), &sent, &ids, /*needAuth=*/true);
  if (!listed.ok()) return OrphanRecordsError(zone, listed);
  if (ids.empty()) return InconsistencyError(zone);

  // With ids 4211, 4213 and 4212 the search fetches 4213 first, then 4212. An older record with
  // the same content is therefore reached only if no newer one matches.
  std::sort(ids.begin(), ids.end(), std::greater<>());
  for (int32_t id : ids) {
    // A listed id may still answer 404 for a while, so the lookup waits for it. An id that stays
    // unreadable ends the whole search instead of being skipped, because skipping it could settle
    // on an older twin.
    base::Result<ZeltDomainZoneRecord> record =
        zeltDomainZoneRecord(client, zone, std::to_string(id), /*retry_not_found=*/true);
    if (!record.ok()) return OrphanRecordsError(zone, record.status());
    framework::Log(base::Format("[DEBUG] record found %v", {apiclient::record::Text(*record)}));
    // The ttl is not compared, so records that differ only in ttl count as equal here and the
    // highest id decides between them.
    if (record->Target == sent.Target && record->SubDomain == sent.SubDomain &&
        record->FieldType == sent.FieldType) {
      return record;
    }
  }
  return InconsistencyError(zone);
}

}  // namespace

// A changed `fieldtype` replaces the record because of ForceNew, while `target`, `ttl` and
// `subdomain` go through the update callback. A `ttl` left out of the configuration is sent as
// 3600, not as 0.
framework::ResourceType resourceZeltDomainZoneRecord() {
  framework::ResourceType type;
  type.schema = {
      {"zone", Attribute::String().Required().Description(
                   "The name of the hosted zone, e.g. `example.com`.")},
      {"target", Attribute::String().Required().Description(
                     "The record's value, as the API expects it for the type: an address for "
                     "`A`, a host name for `CNAME`, `10 mail.example.com.` for `MX`, quoted text "
                     "for `TXT`.")},
      {"ttl", Attribute::Int()
                  .Optional()
                  .Default(framework::Value::Int(3600))
                  .Description(
                      "The time to live in seconds; `0` leaves it to the zone's default.")},
      {"fieldtype", Attribute::String().Required().ForceNew().Description(
                        "The DNS record type, e.g. `A`, `AAAA`, `CNAME`, `MX` or `TXT`.")},
      {"subdomain", Attribute::String().Optional().Description(
                        "The name below the zone, e.g. `www`; leave it out for the zone's apex.")},
  };
  type.create = resourceZeltDomainZoneRecordCreate;
  type.read = resourceZeltDomainZoneRecordRead;
  type.update = resourceZeltDomainZoneRecordUpdate;
  type.delete_ = resourceZeltDomainZoneRecordDelete;
  type.import = resourceZeltDomainZoneRecordImportState;
  return type;
}

// Returns the failure instead of judging it, so the caller decides how much it matters; the
// callbacks here go through RefreshZoneOrWarn. The POST has no body and its answer is not decoded.
base::Status zeltDomainZoneRefresh(const ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  const std::string zone = data.GetString("zone");
  framework::Log(base::Format("[INFO] Refresh ZELT Zone: %s", {zone}));
  base::Status refreshed =
      (*client)->Post(ApiPath("/domain/zone/%s/refresh", {zone}), nullptr, nullptr);
  if (!refreshed.ok()) {
    return base::Status::Error(
        base::Format("Error refresh ZELT Zone: %s", {refreshed.message()}));
  }
  return {};
}

// A failed refresh never fails the change that came before it.
void RefreshZoneOrWarn(const ResourceData& data, const std::any& meta, std::string_view change) {
  // The status is dropped after logging: the record has already been changed by now, and reporting
  // an error would make a completed change look failed.
  base::Status refreshed = zeltDomainZoneRefresh(data, meta);
  if (!refreshed.ok()) {
    framework::Log(base::Format("[WARN] ZELT Domain zone refresh after %s failed: %s",
                                {change, refreshed.message()}));
  }
}

base::Result<ZeltDomainZoneRecord> zeltDomainZoneRecord(apiclient::Client& client,
                                                        std::string_view zone,
                                                        std::string_view id,
                                                        bool retry_not_found) {
  // Built once, outside the retry loop, since zone and id stay the same for all attempts.
  const std::string path = ApiPath(kRecordPath, {zone, id});
  ZeltDomainZoneRecord record;
  base::Status found = framework::Retry(kNewRecordTimeout, [&]() {
    // Each attempt decodes into its own object, so `record` is only written by a successful answer
    // and cannot keep fields from a failed one.
    ZeltDomainZoneRecord fetched;
    base::Status got = client.Get(path, &fetched);
    if (got.ok()) {
      record = std::move(fetched);
      return framework::Attempt::Success();
    }
    // Only a 404 can mean "not visible yet". With the flag unset, even a 404 ends the loop on the
    // first attempt.
    if (retry_not_found && apiclient::HasAPICode(got, 404)) {
      return framework::Attempt::Retryable(got);
    }
    return framework::Attempt::NonRetryable(got);
  });
  // The same text covers a timeout and a failure on the first attempt, so "after retries" does not
  // prove that the call was repeated.
  if (!found.ok()) {
    return base::Status::Error(base::Format("Unable to find zone record %s/%s after retries: %s",
                                            {zone, id, found.message()}));
  }
  return record;
}

// Posts the record, settles its id, then refreshes the zone and reads the record back. Failures up
// to the point where the id is known return before SetId, so no id is recorded for them.
base::Status resourceZeltDomainZoneRecordCreate(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string zone = data.GetString("zone");
  ZeltDomainZoneRecord sent;
  sent.FieldType = data.GetString("fieldtype");
  sent.SubDomain = data.GetString("subdomain");
  sent.Target = data.GetString("target");
  sent.Ttl = static_cast<int32_t>(data.GetInt("ttl"));
  framework::Log(base::Format("[DEBUG] ZELT Record create configuration: %s", {apiclient::record::Literal(sent)}));

  ZeltDomainZoneRecord created;
  base::Status posted = (*client)->Post(ApiPath(kRecordsPath, {zone}), &sent, &created);
  if (!posted.ok()) {
    return base::Status::Error(
        base::Format("Failed to create ZELT Record: %s", {posted.message()}));
  }

  if (created.Id == 0) {
    framework::Log(base::Format(
        "[WARN] Known ZELT API Bug with Inconsistency API result (id = 0): %v",
        {apiclient::record::Text(created)}));
    // `sent` serves as the search pattern, as the answer with id 0 does not identify the record.
    // The record found replaces `created` as a whole, so the code below sees a real id in both
    // cases.
    base::Result<ZeltDomainZoneRecord> found = FindCreatedRecord(**client, zone, sent);
    if (!found.ok()) return found.status();
    created = std::move(*found);
  }

  // Must come before the read, which builds its path from data.Id().
  data.SetId(std::to_string(created.Id));
  RefreshZoneOrWarn(data, meta, "record creation");
  // The data still carries the new-resource flag, so the read waits for a
  // record that is not visible yet.
  return resourceZeltDomainZoneRecordRead(data, meta);
}

// Fetches the record by the stored zone and id and overwrites the five attributes with the answer.
// Besides being a callback of its own, it is the last step of create and update.
base::Status resourceZeltDomainZoneRecordRead(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string zone = data.GetString("zone");
  const std::string id = data.Id();
  // Only a resource that has just been created waits out a 404; for an older one the first 404 is
  // already the error.
  base::Result<ZeltDomainZoneRecord> record =
      zeltDomainZoneRecord(**client, zone, id, data.IsNewResource());
  if (!record.ok()) {
    // The id stays: a record deleted behind the host's back fails the read
    // rather than being planned anew.
    return base::Status::Error(base::Format("Unable to find zone record %s after retries: %s",
                                            {id, record.status().message()}));
  }

  data.SetString("zone", record->Zone);
  data.SetString("fieldtype", record->FieldType);
  data.SetString("subdomain", record->SubDomain);
  data.SetInt("ttl", record->Ttl);
  data.SetString("target", record->Target);
  return {};
}

// Builds a partial record from the attributes that are set, puts it under the stored id, then
// refreshes the zone and reads the result back.
base::Status resourceZeltDomainZoneRecordUpdate(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  // Only what is present is sent; "id" and "zone" never are.
  ZeltDomainZoneRecord sent;
  if (auto [value, present] = data.GetOk("subdomain"); present) sent.SubDomain = value.as_string();
  if (auto [value, present] = data.GetOk("fieldtype"); present) sent.FieldType = value.as_string();
  if (auto [value, present] = data.GetOk("target"); present) sent.Target = value.as_string();
  if (auto [value, present] = data.GetOk("ttl"); present) {
    sent.Ttl = static_cast<int32_t>(value.as_int());
  }
  framework::Log(base::Format("[DEBUG] ZELT Record update configuration: %s", {apiclient::record::Literal(sent)}));

  // The answer is not decoded; the read at the end brings the data in line with what the API now
  // holds.
  base::Status put = (*client)->Put(ApiPath(kRecordPath, {data.GetString("zone"), data.Id()}),
                                    &sent, nullptr);
  if (!put.ok()) {
    return base::Status::Error(base::Format("Failed to update ZELT Record: %s", {put.message()}));
  }

  RefreshZoneOrWarn(data, meta, "record update");
  return resourceZeltDomainZoneRecordRead(data, meta);
}

// A failed call returns before the refresh, since nothing was changed that would need applying.
base::Status resourceZeltDomainZoneRecordDelete(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string zone = data.GetString("zone");
  framework::Log(base::Format("[INFO] Deleting ZELT Record: %s.%s, %s",
                              {zone, data.GetString("subdomain"), data.Id()}));
  base::Status deleted = (*client)->Delete(ApiPath(kRecordPath, {zone, data.Id()}), nullptr);
  if (!deleted.ok()) {
    return base::Status::Error(
        base::Format("Error deleting ZELT Record: %s", {deleted.message()}));
  }

  RefreshZoneOrWarn(data, meta, "record deletion");
  return {};
}

// Supplies just the two values the read needs for its path; the other attributes come from the
// API's answer once the record is read.
base::Status resourceZeltDomainZoneRecordImportState(ResourceData& data, const std::any&) {
  const std::string given = data.Id();
  // The first dot is the separator, because the zone contains dots itself: "4213.example.org"
  // gives id "4213" and zone "example.org". Splitting at the last dot would give "4213.example"
  // and "org".
  const size_t dot = given.find('.');
  if (dot == std::string::npos) {
    return base::Status::Error("Import Id is not ZELT_ID.zone formatted");
  }
  data.SetString("zone", given.substr(dot + 1));
  data.SetId(given.substr(0, dot));
  return {};
}

}  // namespace zelt
