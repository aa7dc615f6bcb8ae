// zelt_domain_zone_record: one DNS record of a hosted zone. Two habits of the
// API shape it: a record just created may not be readable at once (its read
// waits out 404s for a minute), and a creation may be answered with id 0 or
// not answered at all (the record is then looked for in the zone).
#include <algorithm>
#include <any>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "apiclient/error.h"
#include "apiclient/record.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "zelt/attribute_fields.h"
#include "zelt/call_outcome.h"
#include "zelt/config.h"
#include "zelt/dns/zone.h"
#include "zelt/helpers.h"
#include "zelt/ip_address.h"
#include "zelt/listing.h"
#include "zelt/path.h"
#include "zelt/dns/records.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::ResourceData;

constexpr std::string_view kRecordsPath = "/domain/zone/%s/record";
constexpr std::string_view kRecordPath = "/domain/zone/%s/record/%s";

// The field types the API takes; it refuses any other, in any letter case.
const std::vector<std::string>& FieldTypes() {
  static const std::vector<std::string> types = {"A",   "AAAA", "CAA", "CNAME", "DKIM",  "DMARC",
                                                 "DNAME", "LOC", "MX",  "NAPTR", "NS",    "PTR",
                                                 "SPF", "SRV",  "SSHFP", "TLSA", "TXT"};
  return types;
}

// "`A`, `AAAA`, ..., `TXT`", for the description.
std::string FieldTypeList() {
  std::string list;
  for (const std::string& type : FieldTypes()) list += (list.empty() ? "`" : ", `") + type + "`";
  return list;
}

base::Status ValidateTtl(const framework::Value& ttl, const std::string&) {
  if (ttl.as_int() >= 0) return {};
  return base::Status::Error(base::Format(
      "Value %d is not a valid ttl: it must be 0 (the zone's default) or more", {ttl.as_int()}));
}

// The target of an address record is an address of its own family, written
// as such: the API refuses an A record of "192.0.2.300" or of "::ffff:192.0.2.1".
// The targets of the other types are left to the API.
base::Status CheckAddressTarget(const ResourceData& config) {
  const std::string type = config.GetString("fieldtype");
  const std::string target = config.GetString("target");
  if (type != "A" && type != "AAAA") return {};
  const std::optional<IpAddress> address = ParseIpAddress(target);
  if (type == "A" && !(address && address->dotted_ipv4)) {
    return base::Status::Error(base::Format(
        "Value %s is not a valid IPv4: the target of an A record is an IPv4 address", {target}));
  }
  if (type == "AAAA" && !(address && !address->dotted_ipv4)) {
    return base::Status::Error(base::Format(
        "Value %s is not a valid IPv6: the target of an AAAA record is an IPv6 address", {target}));
  }
  return {};
}

base::Status OrphanRecordsError(std::string_view zone, const base::Status& cause) {
  return base::Status::Error(base::Format(
      "Error calling /domain/zone/%s. Zone may have been left with orphan records!:\n\t %q",
      {zone, cause.message()}));
}

base::Status InconsistencyError(std::string_view zone) {
  return base::Status::Error(base::Format(
      "API inconsistency: record creation on zone %s didn't fail but unable to retrieve it.",
      {zone}));
}

// A create whose answer was lost and whose record could not be found: the
// user has to look, since applying again may make a second one.
base::Status MaybeCreatedError(std::string_view zone, const DomainZoneRecord& sent,
                               const base::Status& cause, const base::Status& search) {
  const std::string what =
      search.ok() ? base::Format("no record of zone %s matches it", {zone})
                  : base::Format("looking for it in zone %s failed: %s", {zone, search.message()});
  return base::Status::Error(base::Format(
      "Failed to create ZELT Record: %s\nThe record may have been created all the same, but %s. "
      "Check the records of zone %s for type %s, subdomain %q and target %q; if one is there, "
      "import it (id <record id>.%s) instead of applying again.",
      {cause.message(), what, zone, sent.FieldType, sent.SubDomain, sent.Target, zone}));
}

// The newest record of the zone equal to `sent` in target, subdomain and
// type (the ttl does not count); none when no record matches. The list is
// asked for with the creation record as its body, as the API expects of
// this call, and filtered by type and subdomain in its query, so that a
// large zone costs a read per candidate rather than per record; it is
// searched from the highest id down.
base::Result<std::optional<DomainZoneRecord>> FindCreatedRecord(
    apiclient::Client& client, std::string_view zone, const DomainZoneRecord& sent,
    const framework::WaitLimit& limit) {
  const std::string candidates = ApiPath(kRecordsPath, {zone}) +
                                 "?fieldType=" + EscapeQueryComponent(sent.FieldType) +
                                 "&subDomain=" + EscapeQueryComponent(sent.SubDomain);
  std::vector<int32_t> ids;
  base::Status listed = client.CallAPI("GET", candidates, &sent, &ids, /*need_auth=*/true);
  if (!listed.ok()) return listed;

  std::sort(ids.begin(), ids.end(), std::greater<>());
  for (int32_t id : ids) {
    base::Result<DomainZoneRecord> record =
        GetZoneRecord(client, zone, std::to_string(id), limit);
    if (!record.ok()) return record.status();
    framework::Log(base::Format("[DEBUG] record found %v", {apiclient::record::Text(*record)}));
    if (record->Target == sent.Target && record->SubDomain == sent.SubDomain &&
        record->FieldType == sent.FieldType) {
      return std::optional(std::move(*record));
    }
  }
  return std::optional<DomainZoneRecord>();
}

// The record's attributes in the API's record, each read back as the API
// reports it. A value the user changed to empty goes out too: left out, the
// API would keep the old one and every plan would show the change again.
constexpr auto kRecordFields = std::tuple(
    Bind("target", &DomainZoneRecord::Target).ReadAlways(),
    Bind("ttl", &DomainZoneRecord::Ttl).ClearedAsEmpty().ReadAlways(),
    Bind("fieldtype", &DomainZoneRecord::FieldType).ReadAlways(),
    Bind("subdomain", &DomainZoneRecord::SubDomain).ClearedAsEmpty().ReadAlways());

base::Status ReadDomainZoneRecord(ResourceData& data, const std::any& meta);

base::Status CreateDomainZoneRecord(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string zone = data.GetString("zone");
  const auto sent = RecordFrom<DomainZoneRecord>(data, kRecordFields);
  framework::Log(base::Format("[DEBUG] ZELT Record create configuration: %s",
                              {apiclient::record::Literal(sent)}));

  DomainZoneRecord created;
  ChangeOutcome posted = SendChange(**client, "POST", ApiPath(kRecordsPath, {zone}), &sent, &created);
  if (!posted.status.ok() && !posted.outcome_unknown) {
    return base::Status::Error(
        base::Format("Failed to create ZELT Record: %s", {posted.status.message()}));
  }

  if (!posted.status.ok()) {
    // The API may have made the record without our hearing of it; taking
    // the failure at its word would leave a record nothing manages.
    framework::Log(base::Format(
        "[WARN] ZELT Record creation on zone %s got no usable answer (%s): looking for the record",
        {zone, posted.status.message()}));
    base::Result<std::optional<DomainZoneRecord>> found = FindCreatedRecord(**client, zone, sent, data.WaitLimitFor(framework::Operation::kCreate));
    if (!found.ok() || !found->has_value()) {
      return MaybeCreatedError(zone, sent, posted.status, found.status());
    }
    created = std::move(**found);
  } else if (created.Id <= 0) {  // no id an API hands out: found like one not given
    framework::Log(base::Format(
        "[WARN] Known ZELT API Bug with Inconsistency API result (id = 0): %v",
        {apiclient::record::Text(created)}));
    base::Result<std::optional<DomainZoneRecord>> found = FindCreatedRecord(**client, zone, sent, data.WaitLimitFor(framework::Operation::kCreate));
    if (!found.ok()) return OrphanRecordsError(zone, found.status());
    if (!found->has_value()) return InconsistencyError(zone);
    created = std::move(**found);
  }

  data.SetId(std::to_string(created.Id));
  RefreshZoneOrWarn(data, meta, "record creation");
  // The data still carries the new-resource flag, so the read waits for a
  // record that is not visible yet.
  return ReadDomainZoneRecord(data, meta);
}

base::Status ReadDomainZoneRecord(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string zone = data.GetString("zone");
  const std::string id = data.Id();
  base::Result<DomainZoneRecord> record =
      GetZoneRecord(**client, zone, id,
                    data.IsNewResource() ? std::optional(data.WaitLimitFor(framework::Operation::kCreate))
                                         : std::nullopt);
  if (!record.ok()) {
    // A known record that answers 404 was deleted behind the host's back:
    // dropping it lets the host plan it anew. Any other failure keeps it.
    if (!data.IsNewResource() && apiclient::HasAPICode(record.status(), 404)) {
      LogRemovedFromState(base::Format("Record %s of zone %s", {id, zone}));
      data.SetId("");
      return {};
    }
    return base::Status::Error(base::Format("Unable to find zone record %s after retries: %s",
                                            {id, record.status().message()}));
  }

  // The answer must be the record asked for; the stored zone stays.
  base::Status same = CheckAnswerNamesObject(data, record->Id, record->Zone, "record",
                                             ApiPath(kRecordPath, {zone, id}));
  if (!same.ok()) return same;
  CopyFields(data, *record, kRecordFields);
  return {};
}

base::Status UpdateDomainZoneRecord(ResourceData& data, const std::any& meta) {
  // "id" and "zone" are never sent.
  const auto sent = RecordFrom<DomainZoneRecord>(data, kRecordFields);
  base::Status put = UpdateInZone(data, meta, "record", apiclient::record::Literal(sent),
                                  apiclient::record::ToJson(sent, ClearedKeys(data, kRecordFields)));
  if (!put.ok()) return put;
  // The API took the body: a failing read-back must not plan it again.
  data.MarkApplied({"target", "ttl", "fieldtype", "subdomain"});
  return ReadDomainZoneRecord(data, meta);
}

}  // namespace

framework::ResourceType ResourceDomainZoneRecord() {
  framework::ResourceType type;
  type.description = "Manages one DNS record of a zone hosted by Zelt.";
  type.schema = {
      // A record cannot move to another zone: a new zone is a new record.
      {"zone", Attribute::String().Required().ForceNew().Description(
                   "The name of the hosted zone, e.g. `example.com`.")},
      {"target", Attribute::String().Required().Description(
                     "The record's value, as the API expects it for the type: an address for "
                     "`A`, a host name for `CNAME`, `10 mail.example.com.` for `MX`, quoted text "
                     "for `TXT`.")},
      {"ttl", Attribute::Int()
                  .Optional()
                  .Default(framework::Value::Int(3600))
                  .Validate(ValidateTtl)
                  .Description(
                      "The time to live in seconds; `0` leaves it to the zone's default.")},
      {"fieldtype", Attribute::String()
                        .Required()
                        .ForceNew()
                        .Validate(ValidateEnum(FieldTypes()))
                        .Description("The DNS record type, one of " + FieldTypeList() + ".")},
      {"subdomain", Attribute::String().Optional().Description(
                        "The name below the zone, e.g. `www`; leave it out for the zone's apex.")},
  };
  // The API may not show a record it has just created: the create's reads
  // of it wait out its 404s this long.
  type.timeouts = {.create = std::chrono::minutes(1)};
  type.create = CreateDomainZoneRecord;
  type.read = ReadDomainZoneRecord;
  type.update = UpdateDomainZoneRecord;
  type.delete_ = [](ResourceData& data, const std::any& meta) {
    return DeleteFromZone(data, meta, "record");
  };
  type.import = ImportIdDotZone();
  type.config_checks = {{{"fieldtype", "target"}, "target", CheckAddressTarget}};
  type.identity = framework::Identity::Of({"zone", "id"});
  return type;
}

// The records of a zone, filtered by the API itself: the list takes the type
// and the subdomain as query parameters (an empty subdomain selects the
// apex).
framework::ListResourceType ListDomainZoneRecord() {
  framework::ListResourceType list;
  list.description = "The DNS records of a zone, optionally of one type or one subdomain.";
  list.schema = {
      {"zone", Attribute::String().Required().Description(
                   "The name of the hosted zone, e.g. `example.com`.")},
      {"fieldtype", Attribute::String().Optional().Validate(ValidateEnum(FieldTypes())).Description(
                        "Only records of this DNS type, one of " + FieldTypeList() + ".")},
      {"subdomain", Attribute::String().Optional().Description(
                        "Only records of this name below the zone; `\"\"` selects the apex.")},
  };
  list.list = [](const ResourceData& config, framework::ListResults& results,
                 const std::any& meta) -> base::Status {
    const std::string zone = config.GetString("zone");
    std::string path = ApiPath(kRecordsPath, {zone});
    std::string query;
    // Null is no filter; an empty subdomain is one (the apex).
    const framework::Value given = config.State();
    for (auto [attribute, key] : {std::pair{"fieldtype", "fieldType"}, std::pair{"subdomain", "subDomain"}}) {
      if (given.field(attribute).is_null()) continue;
      query += (query.empty() ? "?" : "&") + std::string(key) + "=" +
               EscapeQueryComponent(config.GetString(attribute));
    }
    return ListByIds(results, meta,
                     {.path = path + query,
                      .fill = [&zone](ResourceData& object) { object.SetString("zone", zone); },
                      .read = ReadDomainZoneRecord,
                      .display = [&zone](const ResourceData& record) {
                        return NameInZone(record.GetString("subdomain"), zone) + " " +
                               record.GetString("fieldtype") + " " + record.GetString("target");
                      }});
  };
  return list;
}

}  // namespace zelt
