// DNS zones: zone properties, DNS records, redirections and the zone
// refresh that applies pending changes.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/lookup.h"
#include "zelt-sim/netaddr.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

// Declared here so that the table can name them.
ApiHandler GetZones, GetZone, PostZoneRefresh, GetZoneRecords, PostZoneRecord, GetZoneRecord,
    PutZoneRecord, DeleteZoneRecord, GetZoneRedirections, PostZoneRedirection,
    GetZoneRedirection, PutZoneRedirection, DeleteZoneRedirection;

// The names in braces must match the keys used for the lookups: FindZone asks for "zoneName",
// FindRecord and FindRedirection ask for "id". DnsRoutes hands this table out.
constexpr ApiRoute kRoutes[] = {
    {"GET", "/domain/zone", GetZones},
    {"GET", "/domain/zone/{zoneName}", GetZone},
    {"POST", "/domain/zone/{zoneName}/refresh", PostZoneRefresh},
    {"GET", "/domain/zone/{zoneName}/record", GetZoneRecords},
    {"POST", "/domain/zone/{zoneName}/record", PostZoneRecord},
    {"GET", "/domain/zone/{zoneName}/record/{id}", GetZoneRecord},
    {"PUT", "/domain/zone/{zoneName}/record/{id}", PutZoneRecord},
    {"DELETE", "/domain/zone/{zoneName}/record/{id}", DeleteZoneRecord},
    {"GET", "/domain/zone/{zoneName}/redirection", GetZoneRedirections},
    {"POST", "/domain/zone/{zoneName}/redirection", PostZoneRedirection},
    {"GET", "/domain/zone/{zoneName}/redirection/{id}", GetZoneRedirection},
    {"PUT", "/domain/zone/{zoneName}/redirection/{id}", PutZoneRedirection},
    {"DELETE", "/domain/zone/{zoneName}/redirection/{id}", DeleteZoneRedirection},
};

// Used both to check the field of a new record and to check the list filter, so the two accept the
// same types. The filter compares exactly, so "mx" is refused where "MX" passes.
const std::vector<std::string> kFieldTypes = {"A",     "AAAA", "CAA",   "CNAME", "DKIM", "DMARC",
                                              "DNAME", "LOC",  "MX",    "NAPTR", "NS",   "PTR",
                                              "SPF",   "SRV",  "SSHFP", "TLSA",  "TXT"};
// Checked when a redirection is created and also when its type is changed.
const std::vector<std::string> kRedirectionTypes = {"visible", "visiblePermanent", "invisible"};
// The texts of a redirection besides its type and target.
constexpr const char* kRedirectionTexts[] = {"subDomain", "description", "keywords", "title"};

// The result holds either the zone or a ready refusal. Handlers test ok() first and return
// refusal() unchanged, and they reach into the zone only after that.
Found<Zone> FindZone(World& world, const SimRequest& req) {
  return FindService(world.zones, req, "zoneName");
}

// Searches the records of this one zone, so the id of a record in another zone is not found here
// even though ids come from a counter shared by the world.
Found<Json> FindRecord(Zone& zone, const SimRequest& req) {
  return FindNumbered(zone.records, req, "id", "record");
}

Found<Json> FindRedirection(Zone& zone, const SimRequest& req) {
  return FindNumbered(zone.redirections, req, "id", "redirection");
}

// The API checks the target of an address record against the record's
// family (a guess at its wording); the other types' targets are taken.
std::optional<std::string> AddressTargetRefusal(const std::string& field_type,
                                                const std::string& target) {
  if (field_type != "A" && field_type != "AAAA") return std::nullopt;
  const std::optional<IpAddress> ip = ParseIp(target);
  const bool v4_wanted = field_type == "A";
  // A target passes only if it parses and its family fits. For an AAAA record v4_wanted is false,
  // so an IPv4 target (v4 true) is refused, and so is a host name, which leaves ip empty.
  if (ip && ip->v4 == v4_wanted) return std::nullopt;
  return "Invalid parameter target: " + target + " is not an " + (v4_wanted ? "IPv4" : "IPv6") +
         " address, as the target of an " + field_type + " record must be";
}

// A missing ttl passes, 0 passes and -1 fails. The ok() test keeps an earlier failure as the one
// reported.
void CheckTtl(BodyReader& in, const std::optional<int64_t>& ttl) {
  if (in.ok() && ttl && *ttl < 0) in.Fail("Invalid parameter ttl: must not be negative");
}

// Has no ok() test of its own: callers test first, since they must dereference the optional target
// to call it.
void CheckTarget(BodyReader& in, const std::string& field_type, const std::string& target) {
  if (auto refusal = AddressTargetRefusal(field_type, target)) in.Fail(*refusal);
}

SimResponse GetZones(World& world, SimRequest&) { return JsonReply(Keys(world.zones)); }

SimResponse GetZone(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  // A copy, so adding the name to the answer does not change the stored properties.
  Json answer = zone->properties;
  answer["name"] = req.Param("zoneName");
  return JsonReply(answer);
}

SimResponse PostZoneRefresh(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  // Only the counter moves. Record and redirection changes are written straight into the zone by
  // their own handlers, so reads show them without a refresh.
  ++zone->refreshes;
  return JsonReply(nullptr);
}

// The list accepts the documented filters; a body sent with the GET is
// ignored, as the API ignores it.
SimResponse GetZoneRecords(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  // Both filters are optional and combine: with both given, a record must match both to be listed.
  auto field_type = req.QueryParam("fieldType");
  auto sub_domain = req.QueryParam("subDomain");
  // The filter is checked as the field is (a guess at the wording).
  if (field_type && std::find(kFieldTypes.begin(), kFieldTypes.end(), *field_type) == kFieldTypes.end()) {
    return ErrorReply(400, "Invalid value for parameter fieldType: " + *field_type);
  }
  Json ids = Json::array();
  for (const auto& [id, record] : zone->records) {
    // value() returns its fallback for a record without the key, where operator[] could not be
    // used on the const record.
    if (field_type && record.value("fieldType", "") != *field_type) continue;
    if (sub_domain && record.value("subDomain", "") != *sub_domain) continue;
    // The list holds ids alone; a client reads each record through the route with {id}.
    ids.push_back(id);
  }
  return JsonReply(ids);
}

SimResponse PostZoneRecord(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  BodyReader in(req.body);
  // The last argument makes the field required, so once in.ok() holds, field_type and target can
  // be dereferenced without a test.
  auto field_type = in.Enum("fieldType", kFieldTypes, true);
  auto target = in.String("target", true);
  auto sub_domain = in.String("subDomain");
  auto ttl = in.Int("ttl");
  CheckTtl(in, ttl);
  // Tested before the call because *field_type and *target have no value if reading them failed.
  if (in.ok()) CheckTarget(in, *field_type, *target);
  if (!in.ok()) return in.error();
  // Taken after the checks, so a refused request uses up no id.
  int64_t id = world.NextId();
  // Optional fields are stored with defaults, so a new record has the same six keys whatever the
  // body left out; a missing ttl becomes 0.
  Json record = {{"id", id},
                 {"zone", req.Param("zoneName")},
                 {"fieldType", *field_type},
                 {"subDomain", sub_domain.value_or("")},
                 {"target", *target},
                 {"ttl", ttl.value_or(0)}};
  zone->records[id] = record;
  return JsonReply(record);
}

SimResponse GetZoneRecord(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  Found<Json> record = FindRecord(*zone, req);
  return record.ok() ? JsonReply(*record) : record.refusal();
}

SimResponse PutZoneRecord(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  Found<Json> record = FindRecord(*zone, req);
  if (!record.ok()) return record.refusal();
  BodyReader in(req.body);
  auto target = in.String("target");
  auto sub_domain = in.String("subDomain");
  auto ttl = in.Int("ttl");
  CheckTtl(in, ttl);
  // The type of a record is fixed at creation.
  auto field_type = in.String("fieldType");
  // Sending the type the record already has is accepted: "A" for an A record passes, "MX" for it
  // fails.
  if (in.ok() && field_type && *field_type != (*record)["fieldType"].get<std::string>()) {
    in.Fail("The fieldType of a record cannot be changed");
  }
  // The body need not name the type, so the new target is checked against the stored one, which
  // the test above keeps unchanged.
  if (in.ok() && target) CheckTarget(in, (*record)["fieldType"].get<std::string>(), *target);
  // Every check is done before the first write below, so a refused request leaves the record
  // untouched.
  if (!in.ok()) return in.error();
  // What the body holds is taken as sent, empty texts and ttl 0 included
  // (0: the zone's default TTL); what it leaves out stays.
  if (target) (*record)["target"] = *target;
  if (sub_domain) (*record)["subDomain"] = *sub_domain;
  if (ttl) (*record)["ttl"] = *ttl;
  return JsonReply(nullptr);
}

SimResponse DeleteZoneRecord(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  Found<Json> record = FindRecord(*zone, req);
  if (!record.ok()) return record.refusal();
  // The key is read from the stored record, which holds the same id it is filed under. The erase
  // ends the record's life, so record must not be used after it.
  zone->records.erase((*record)["id"].get<int64_t>());
  return JsonReply(nullptr);
}

SimResponse GetZoneRedirections(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  return JsonReply(Keys(zone->redirections));
}

SimResponse PostZoneRedirection(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  BodyReader in(req.body);
  auto type = in.Enum("type", kRedirectionTypes, true);
  auto target = in.String("target", true);
  Json redirection = {{"zone", req.Param("zoneName")}};
  // Fills in the optional texts before the error test; that is harmless because redirection is
  // still a local value, stored only further down.
  for (const char* key : kRedirectionTexts) redirection[key] = in.String(key).value_or("");
  if (!in.ok()) return in.error();
  // The same counter as for records, so a record and a redirection do not get the same number from
  // it.
  int64_t id = world.NextId();
  redirection["id"] = id;
  redirection["type"] = *type;
  redirection["target"] = *target;
  zone->redirections[id] = redirection;
  return JsonReply(redirection);
}

SimResponse GetZoneRedirection(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  Found<Json> redirection = FindRedirection(*zone, req);
  return redirection.ok() ? JsonReply(*redirection) : redirection.refusal();
}

SimResponse PutZoneRedirection(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  Found<Json> redirection = FindRedirection(*zone, req);
  if (!redirection.ok()) return redirection.refusal();
  BodyReader in(req.body);
  // Changes are gathered apart and merged only when the whole body has been accepted, so a bad
  // field cannot leave half an update behind.
  Json changes = Json::object();
  if (auto type = in.Enum("type", kRedirectionTypes)) changes["type"] = *type;
  if (auto target = in.String("target")) changes["target"] = *target;
  for (const char* key : kRedirectionTexts) {
    if (auto value = in.String(key)) changes[key] = *value;
  }
  if (!in.ok()) return in.error();
  // Overwrites the keys present in changes and keeps the rest. The id and zone cannot change here,
  // since the code above never copies them from the body.
  redirection->update(changes);
  return JsonReply(nullptr);
}

SimResponse DeleteZoneRedirection(World& world, SimRequest& req) {
  Found<Zone> zone = FindZone(world, req);
  if (!zone.ok()) return zone.refusal();
  Found<Json> redirection = FindRedirection(*zone, req);
  if (!redirection.ok()) return redirection.refusal();
  // Erases by the stored id; redirection refers to the erased entry from here on.
  zone->redirections.erase((*redirection)["id"].get<int64_t>());
  return JsonReply(nullptr);
}

}  // namespace

// The span points at the static table and copies nothing, so it stays valid for the whole run.
std::span<const ApiRoute> DnsRoutes() { return kRoutes; }

}  // namespace zeltsim
