// Load-balancer HTTP configuration: the HTTP routes of a service and their
// rules. Routes and rules apply to every zone of the service: each change
// is a pending change of the zone "all".
#include <string>
#include <vector>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/iploadbalancing.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

// Declared here so that the table can name them.
ApiHandler GetHttpRoutes, PostHttpRoute, GetHttpRoute, PutHttpRoute, DeleteHttpRoute,
    GetHttpRouteRules, PostHttpRouteRule, GetHttpRouteRule, PutHttpRouteRule,
    DeleteHttpRouteRule;

constexpr ApiRoute kRoutes[] = {
    {"GET", "/ipLoadbalancing/{serviceName}/http/route", GetHttpRoutes},
    {"POST", "/ipLoadbalancing/{serviceName}/http/route", PostHttpRoute},
    {"GET", "/ipLoadbalancing/{serviceName}/http/route/{routeId}", GetHttpRoute},
    {"PUT", "/ipLoadbalancing/{serviceName}/http/route/{routeId}", PutHttpRoute},
    {"DELETE", "/ipLoadbalancing/{serviceName}/http/route/{routeId}", DeleteHttpRoute},
    {"GET", "/ipLoadbalancing/{serviceName}/http/route/{routeId}/rule", GetHttpRouteRules},
    {"POST", "/ipLoadbalancing/{serviceName}/http/route/{routeId}/rule", PostHttpRouteRule},
    {"GET", "/ipLoadbalancing/{serviceName}/http/route/{routeId}/rule/{ruleId}",
     GetHttpRouteRule},
    {"PUT", "/ipLoadbalancing/{serviceName}/http/route/{routeId}/rule/{ruleId}",
     PutHttpRouteRule},
    {"DELETE", "/ipLoadbalancing/{serviceName}/http/route/{routeId}/rule/{ruleId}",
     DeleteHttpRouteRule},
};

using K = FieldKind;

// Routes and rules apply to every zone of the service.
constexpr char kRouteZone[] = "all";

// This list serves twice: ReadRoute reads a body by it, and PostHttpRoute passes it to WithNulls
// to lay out the stored route. The routeId and status are not in it because the handler sets them
// itself.
const std::vector<FieldSpec> kRouteFields = {
    {"action", K::kObject, true},
    {"displayName", K::kString},
    {"frontendId", K::kInt},
    {"weight", K::kInt},
};

// ReadAction branches on these three types, so a type added here also needs its target and status
// rules there.
const std::vector<FieldSpec> kActionFields = {
    {"type", K::kString, true, {"farm", "redirect", "reject"}},
    {"target", K::kString},
    {"status", K::kInt},
};

const std::vector<FieldSpec> kRuleFields = {
    {"field", K::kString, true},
    {"match",
     K::kString,
     true,
     {"contains", "endswith", "exists", "in", "internal", "is", "matches", "startswith"}},
    {"negate", K::kBool},
    {"pattern", K::kString},
    {"subField", K::kString},
    {"displayName", K::kString},
};

// The HTTP statuses an action may answer with.
const std::vector<int64_t> kRedirectStatuses = {301, 302, 303, 307, 308};
// Also the list for any type that is neither "farm" nor "redirect", so a new type would be held to
// it.
const std::vector<int64_t> kRejectStatuses = {200, 400, 403, 405, 408, 429, 500, 502, 503, 504};

bool Listed(const std::vector<int64_t>& list, int64_t value) {
  for (int64_t item : list) {
    if (item == value) return true;
  }
  return false;
}

// An absent or null frontendId passes, which lets a route stand without a frontend. An integer
// must be the id of a frontend this service has now.
void CheckFrontendRef(BodyReader& in, const LbService& service, const Json& fields) {
  if (fields.contains("frontendId") && fields["frontendId"].is_number_integer() &&
      service.frontends.count(fields["frontendId"].get<int64_t>()) == 0) {
    in.Fail("Invalid parameter frontendId: no such frontend");
  }
}

// The action of a route body, checked as the API does: a farm action names
// a farm of the service by its id, a redirection has a target URL, and a
// status is one the action may answer with. The action as stored: every
// field present, null when not given (an update replaces the action whole).
Json ReadAction(BodyReader& in, const LbService& service, const Json& given) {
  // The nested reader collects its own errors, with "action." before the field names; they reach
  // the outer reader at the end of this function.
  BodyReader action = BodyReader::Nested(given, "action.");
  Json values = ReadFields(action, kActionFields);
  // The cross-field rules wait for a clean read: taking the type as a string would throw if it
  // were missing or of another kind.
  if (action.ok()) {
    const std::string type = values["type"].get<std::string>();
    const bool has_target = values.contains("target") && values["target"].is_string();
    const bool has_status = values.contains("status") && values["status"].is_number_integer();
    int64_t farm = 0;
    // The target is text even for a farm: "12" is parsed to 12, and 12 must be a key of
    // service.farms. The order of the tests matters, since farm holds the parsed id once ParseId
    // has succeeded.
    if (type == "farm" &&
        !(has_target && ParseId(values["target"].get<std::string>(), &farm) &&
          service.farms.count(farm) != 0)) {
      action.Fail("Invalid parameter action.target: a farm action needs the id of a farm of "
                  "this service");
    }
    if (type == "redirect" && !has_target) action.Fail("Missing parameter action.target");
    // The status is held to the list of its own type: 302 passes for a redirect and fails for a
    // reject, 403 the other way round.
    if (has_status && type != "farm" &&
        !Listed(type == "redirect" ? kRedirectStatuses : kRejectStatuses,
                values["status"].get<int64_t>())) {
      action.Fail("Invalid parameter action.status for a " + type + " action");
    }
  }
  // The nested error is a whole reply, so its message is taken out of the JSON body and set on the
  // outer reader. Without this the caller's in.ok() would not see a bad action.
  if (!action.ok()) in.Fail(Json::parse(action.error().body)["message"].get<std::string>());
  return WithNulls(kActionFields, values);
}

// The route body of a POST (`partial` false) or PUT, checked.
Json ReadRoute(BodyReader& in, const LbService& service, bool partial) {
  // With `partial`, a body without an action leaves the stored one alone. An action that is given
  // is still read in full, so a PUT cannot send just a new target and leave out the type.
  Json fields = ReadFields(in, kRouteFields, partial);
  if (fields.contains("action") && fields["action"].is_object()) {
    fields["action"] = ReadAction(in, service, fields["action"]);
  }
  CheckFrontendRef(in, service, fields);
  return fields;
}

// The service's value for a setting that is not given, or was cleared.
void ApplyRouteDefaults(Json& route) {
  // Runs after WithNulls or MergeChanges, which may leave the weight null; a stored route thus has
  // a weight of 0 rather than null.
  if (route["weight"].is_null()) route["weight"] = 0;
}
void ApplyRuleDefaults(Json& rule) {
  if (rule["negate"].is_null()) rule["negate"] = false;
}

void NoteRouteChange(LbService& service) { NoteChange(service, kRouteZone); }

// The result must refer to the stored route, not to a copy: PutHttpRoute merges into it and does
// not write it back.
Found<Json> FindRoute(LbService& service, const SimRequest& req) {
  return FindNumbered(service.routes, req, "routeId", "route");
}

// The rules of a route, by id.
std::map<int64_t, Json>& RulesOf(LbService& service, const Json& route) {
  // Indexing creates an empty map for a route that has no rules yet, so callers need no special
  // case. The route must already carry its routeId, which PostHttpRoute sets before storing it.
  return service.rules[route["routeId"].get<int64_t>()];
}

// The search is confined to the given route, so the id of another route's rule is not found here.
Found<Json> FindRule(LbService& service, const Json& route, const SimRequest& req) {
  return FindNumbered(RulesOf(service, route), req, "ruleId", "rule");
}

SimResponse GetHttpRoutes(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  return JsonReply(Keys(service->routes));
}

SimResponse PostHttpRoute(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  BodyReader in(req.body);
  Json fields = ReadRoute(in, *service, /*partial=*/false);
  if (!in.ok()) return in.error();
  // The id is drawn after the body has passed, so a refused request uses up no id and leaves no
  // pending change.
  int64_t id = world.NextId();
  // Nulls first, defaults after: a body without a weight gets null here, and ApplyRouteDefaults
  // then turns that into 0.
  Json route = WithNulls(kRouteFields, fields);
  route["routeId"] = id;
  route["status"] = "ok";
  ApplyRouteDefaults(route);
  service->routes[id] = route;
  NoteRouteChange(*service);
  return JsonReply(route);
}

// A route's answer lists its rules.
SimResponse GetHttpRoute(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> route = FindRoute(*service, req);
  if (!route.ok()) return route.refusal();
  // A copy, so that the rule list goes into the answer and not into the stored route. The rules
  // are kept apart, in service.rules, and are put together on each read.
  Json answer = *route;
  answer["rules"] = Json::array();
  for (const auto& [id, rule] : RulesOf(*service, *route)) {
    // The ruleId comes from the map key. The rule's displayName and routeId are left out of this
    // short form; GetHttpRouteRule answers the whole rule.
    answer["rules"].push_back(Json{{"field", rule["field"]}, {"match", rule["match"]},
                                   {"negate", rule["negate"]}, {"pattern", rule["pattern"]},
                                   {"subField", rule["subField"]}, {"ruleId", id}});
  }
  return JsonReply(answer);
}

SimResponse PutHttpRoute(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> route = FindRoute(*service, req);
  if (!route.ok()) return route.refusal();
  BodyReader in(req.body);
  Json fields = ReadRoute(in, *service, /*partial=*/true);
  // Nothing is merged until the whole body has passed, so a refused update leaves the route as it
  // was.
  if (!in.ok()) return in.error();
  // The merge changes the stored route in place. A weight cleared to null is put back to 0 by the
  // next call.
  MergeChanges(*route, fields);
  ApplyRouteDefaults(*route);
  NoteRouteChange(*service);
  return JsonReply(nullptr);
}

// Deleting a route deletes its rules.
SimResponse DeleteHttpRoute(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> route = FindRoute(*service, req);
  if (!route.ok()) return route.refusal();
  // The id is copied out first because the route, and the JSON it is read from, is gone after the
  // first erase.
  int64_t id = (*route)["routeId"].get<int64_t>();
  service->routes.erase(id);
  // The rules live in a map of their own, keyed by the route's id, so erasing the route does not
  // remove them.
  service->rules.erase(id);
  NoteRouteChange(*service);
  return JsonReply(nullptr);
}

SimResponse GetHttpRouteRules(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> route = FindRoute(*service, req);
  if (!route.ok()) return route.refusal();
  return JsonReply(Keys(RulesOf(*service, *route)));
}

SimResponse PostHttpRouteRule(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> route = FindRoute(*service, req);
  if (!route.ok()) return route.refusal();
  BodyReader in(req.body);
  Json fields = ReadFields(in, kRuleFields);
  if (!in.ok()) return in.error();
  // Kept in the rule as its link back to the route; the body has no field for it.
  int64_t route_id = (*route)["routeId"].get<int64_t>();
  int64_t id = world.NextId();
  Json rule = WithNulls(kRuleFields, fields);
  rule["ruleId"] = id;
  rule["routeId"] = route_id;
  ApplyRuleDefaults(rule);
  // Stored under its own id in the route's map, which is where FindRule looks it up.
  RulesOf(*service, *route)[id] = rule;
  NoteRouteChange(*service);
  return JsonReply(rule);
}

SimResponse GetHttpRouteRule(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> route = FindRoute(*service, req);
  if (!route.ok()) return route.refusal();
  // The route is resolved first because a rule is addressed through it: an unknown route is
  // refused before the rule id is looked at.
  Found<Json> rule = FindRule(*service, *route, req);
  return rule.ok() ? JsonReply(*rule) : rule.refusal();
}

SimResponse PutHttpRouteRule(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> route = FindRoute(*service, req);
  if (!route.ok()) return route.refusal();
  Found<Json> rule = FindRule(*service, *route, req);
  if (!rule.ok()) return rule.refusal();
  BodyReader in(req.body);
  Json fields = ReadFields(in, kRuleFields, /*partial=*/true);
  if (!in.ok()) return in.error();
  // As with routes, the stored rule is changed in place after the checks, and a negate cleared to
  // null becomes false again.
  MergeChanges(*rule, fields);
  ApplyRuleDefaults(*rule);
  NoteRouteChange(*service);
  return JsonReply(nullptr);
}

SimResponse DeleteHttpRouteRule(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> route = FindRoute(*service, req);
  if (!route.ok()) return route.refusal();
  Found<Json> rule = FindRule(*service, *route, req);
  if (!rule.ok()) return rule.refusal();
  // The id is read out of the rule before the erase starts; `rule` refers to the erased entry
  // afterwards and must not be used.
  RulesOf(*service, *route).erase((*rule)["ruleId"].get<int64_t>());
  NoteRouteChange(*service);
  return JsonReply(nullptr);
}

}  // namespace

// The span points into a table with static storage, so it stays valid for the whole run.
std::span<const ApiRoute> IpLoadbalancingHttpRoutes() { return kRoutes; }

}  // namespace zeltsim
