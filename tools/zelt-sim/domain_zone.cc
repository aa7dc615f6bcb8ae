// "/domain/zone/{zone}...": zone properties, DNS records, redirections and
// the zone refresh that applies pending changes.
#include <algorithm>
#include <optional>
#include <string>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/lookup.h"
#include "zelt-sim/netaddr.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

// The types a new record may have. The list handler does not consult this, so an unknown type in
// its filter simply matches no record.
const std::vector<std::string> kFieldTypes = {"A",     "AAAA", "CAA",   "CNAME", "DKIM", "DMARC",
                                              "DNAME", "LOC",  "MX",    "NAPTR", "NS",   "PTR",
                                              "SPF",   "SRV",  "SSHFP", "TLSA",  "TXT"};
// Shared by the POST and PUT handlers for redirections, so a type that cannot be created cannot be
// set later either.
const std::vector<std::string> kRedirectionTypes = {"visible", "visiblePermanent", "invisible"};

// The API checks the target of an address record against the record's
// family (a guess at its wording); the other types' targets are taken.
std::optional<std::string> AddressTargetRefusal(const std::string& field_type,
                                                const std::string& target) {
  // No value means no objection; types other than the two address types leave here without their
  // target being parsed.
  if (field_type != "A" && field_type != "AAAA") return std::nullopt;
  const std::optional<IpAddress> ip = ParseIp(target);
  const bool v4_wanted = field_type == "A";
  // Both conditions matter: text that is no address leaves ip empty, and an IPv6 address for an A
  // record has v4 false while v4_wanted is true. Either case falls through to the refusal text.
  if (ip && ip->v4 == v4_wanted) return std::nullopt;
  return "Invalid parameter target: " + target + " is not an " + (v4_wanted ? "IPv4" : "IPv6") +
         " address, as the target of an " + field_type + " record must be";
}

// One record or redirection of a zone.
Json* FindChild(std::map<int64_t, Json>& items, const SimRequest& req, const std::string& what,
                SimResponse* refusal) {
  // Gives a pointer to the stored item, so changes through it reach the zone. On null the callers
  // return what was put into refusal.
  return FindNumbered(items, req, "id", what, refusal);
}

// Zone selection shared by every handler: 404 when the zone is unknown.
#define ZONE_OR_RETURN(var) ZELTSIM_SERVICE_OR_RETURN(var, world.zones, "zone")

}  // namespace

// The lambdas hold the world by reference, so it must outlive the router, and each request sees
// the state of that moment. In handlers for one zone, ZONE_OR_RETURN supplies both zone and the
// refusal variable that later lookups fill, and it leaves the handler early if the zone is not
// found.
void RegisterDomainZoneRoutes(Router& router, World& world) {
  router.Add("GET", "/domain/zone", [&world](SimRequest&) { return JsonReply(Keys(world.zones)); });

  router.Add("GET", "/domain/zone/{zone}", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    // Copied before the name is added, so the stored properties stay as they are.
    Json answer = zone->properties;
    answer["name"] = req.Param("zone");
    return JsonReply(answer);
  });

  router.Add("POST", "/domain/zone/{zone}/refresh", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    // Counts the call and nothing more; the record handlers have already changed the zone
    // directly.
    ++zone->refreshes;
    return JsonReply(nullptr);
  });

  // Records. The list accepts the documented filters; a body sent with
  // the GET is ignored, as the API ignores it.
  router.Add("GET", "/domain/zone/{zone}/record", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    auto field_type = req.QueryParam("fieldType");
    auto sub_domain = req.QueryParam("subDomain");
    Json ids = Json::array();
    for (const auto& [id, record] : zone->records) {
      // An absent filter lets every record through, and a record must pass both tests to be
      // listed.
      if (field_type && record.value("fieldType", "") != *field_type) continue;
      if (sub_domain && record.value("subDomain", "") != *sub_domain) continue;
      ids.push_back(id);
    }
    return JsonReply(ids);
  });

  router.Add("POST", "/domain/zone/{zone}/record", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    BodyReader in(req.body);
    // Required, like target below, so both optionals hold a value once in.ok() is true.
    auto field_type = in.Enum("fieldType", kFieldTypes, true);
    auto target = in.String("target", true);
    auto sub_domain = in.String("subDomain");
    auto ttl = in.Int("ttl");
    if (in.ok() && ttl && *ttl < 0) in.Fail("Invalid parameter ttl: must not be negative");
    // The address check dereferences both optionals, so it may run only after they were read
    // without failure.
    if (in.ok()) {
      if (auto refusal = AddressTargetRefusal(*field_type, *target)) in.Fail(*refusal);
    }
    if (!in.ok()) return in.error();
    // Numbers are drawn after validation, so a refused body does not consume one.
    int64_t id = world.NextId();
    Json record = {{"id", id},
                   {"zone", req.Param("zone")},
                   {"fieldType", *field_type},
                   {"subDomain", sub_domain.value_or("")},
                   {"target", *target},
                   {"ttl", ttl.value_or(0)}};
    zone->records[id] = record;
    return JsonReply(record);
  });

  router.Add("GET", "/domain/zone/{zone}/record/{id}", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    // The refusal variable was declared by ZONE_OR_RETURN; it is meaningful here only when record
    // is null.
    Json* record = FindChild(zone->records, req, "record", &refusal);
    return record ? JsonReply(*record) : refusal;
  });

  router.Add("PUT", "/domain/zone/{zone}/record/{id}", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    Json* record = FindChild(zone->records, req, "record", &refusal);
    if (record == nullptr) return refusal;
    BodyReader in(req.body);
    auto target = in.String("target");
    auto sub_domain = in.String("subDomain");
    auto ttl = in.Int("ttl");
    if (in.ok() && ttl && *ttl < 0) in.Fail("Invalid parameter ttl: must not be negative");
    // The type of a record is fixed at creation.
    auto field_type = in.String("fieldType");
    // Repeating the current type is allowed, so a client may send back a whole record: "TXT" for a
    // TXT record passes, "SPF" fails.
    if (in.ok() && field_type && *field_type != (*record)["fieldType"].get<std::string>()) {
      in.Fail("The fieldType of a record cannot be changed");
    }
    if (in.ok() && target) {
      // This refusal is the text from the address check and hides the response of the same name
      // from ZONE_OR_RETURN. The stored type is used because the body may omit it.
      if (auto refusal = AddressTargetRefusal((*record)["fieldType"].get<std::string>(), *target)) {
        in.Fail(*refusal);
      }
    }
    // Last exit before the writes, so a request with one bad field changes nothing.
    if (!in.ok()) return in.error();
    // What the body holds is taken as sent, empty texts and ttl 0 included
    // (0: the zone's default TTL); what it leaves out stays.
    if (target) (*record)["target"] = *target;
    if (sub_domain) (*record)["subDomain"] = *sub_domain;
    if (ttl) (*record)["ttl"] = *ttl;
    return JsonReply(nullptr);
  });

  router.Add("DELETE", "/domain/zone/{zone}/record/{id}", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    if (FindChild(zone->records, req, "record", &refusal) == nullptr) return refusal;
    // Reached only after FindChild has found an entry under the same parameter, so the text is
    // converted again here just to get the key.
    zone->records.erase(std::stoll(req.Param("id")));
    return JsonReply(nullptr);
  });

  // Redirections.
  router.Add("GET", "/domain/zone/{zone}/redirection", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    return JsonReply(Keys(zone->redirections));
  });

  router.Add("POST", "/domain/zone/{zone}/redirection", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    BodyReader in(req.body);
    auto type = in.Enum("type", kRedirectionTypes, true);
    auto target = in.String("target", true);
    Json redirection = {{"zone", req.Param("zone")}};
    for (const char* key : {"subDomain", "description", "keywords", "title"}) {
      // Missing texts get a default, so a created redirection has all four keys.
      redirection[key] = in.String(key).value_or("");
    }
    if (!in.ok()) return in.error();
    // Drawn from the same counter as record ids, and only for an accepted body.
    int64_t id = world.NextId();
    redirection["id"] = id;
    redirection["type"] = *type;
    redirection["target"] = *target;
    zone->redirections[id] = redirection;
    return JsonReply(redirection);
  });

  router.Add("GET", "/domain/zone/{zone}/redirection/{id}", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    Json* redirection = FindChild(zone->redirections, req, "redirection", &refusal);
    return redirection ? JsonReply(*redirection) : refusal;
  });

  router.Add("PUT", "/domain/zone/{zone}/redirection/{id}", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    Json* redirection = FindChild(zone->redirections, req, "redirection", &refusal);
    if (redirection == nullptr) return refusal;
    BodyReader in(req.body);
    Json changes = Json::object();
    // The type is read apart from the loop because it must be one of the listed values, while the
    // other fields take any string.
    if (auto type = in.Enum("type", kRedirectionTypes)) changes["type"] = *type;
    for (const char* key : {"target", "subDomain", "description", "keywords", "title"}) {
      if (auto value = in.String(key)) changes[key] = *value;
    }
    if (!in.ok()) return in.error();
    // Merges the gathered keys into the stored item: a body with just a title changes the title
    // and keeps the target, type and other texts.
    redirection->update(changes);
    return JsonReply(nullptr);
  });

  router.Add("DELETE", "/domain/zone/{zone}/redirection/{id}", [&world](SimRequest& req) {
    ZONE_OR_RETURN(zone);
    // The pointer is used only as a test for existence, so none is kept to the entry that the next
    // line erases.
    if (FindChild(zone->redirections, req, "redirection", &refusal) == nullptr) return refusal;
    zone->redirections.erase(std::stoll(req.Param("id")));
    return JsonReply(nullptr);
  });
}

}  // namespace zeltsim
