// "/ipLoadbalancing/{service}/http/...", pending changes, refresh and tasks:
// the HTTP routes of a load-balancer service and their rules, and how the
// changes of a service's configuration are applied. Every change of a route
// or rule is a pending change of the zone "all" until a refresh task
// applies it; a refresh task goes "todo", "doing", then "done".
#include <string>
#include <vector>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/lookup.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

using K = FieldKind;

// Routes and rules apply to every zone of the service.
constexpr char kRouteZone[] = "all";

const std::vector<FieldSpec> kRouteFields = {
    {"action", K::kObject, true},
    {"displayName", K::kString},
    {"frontendId", K::kInt},
    {"weight", K::kInt},
};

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
const std::vector<int64_t> kRejectStatuses = {200, 400, 403, 405, 408, 429, 500, 502, 503, 504};

bool Listed(const std::vector<int64_t>& list, int64_t value) {
  for (int64_t item : list) {
    if (item == value) return true;
  }
  return false;
}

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
  BodyReader action = BodyReader::Nested(given, "action.");
  Json values = ReadFields(action, kActionFields);
  if (action.ok()) {
    const std::string type = values["type"].get<std::string>();
    const bool has_target = values.contains("target") && values["target"].is_string();
    const bool has_status = values.contains("status") && values["status"].is_number_integer();
    int64_t farm = 0;
    if (type == "farm" &&
        !(has_target && ParseId(values["target"].get<std::string>(), &farm) &&
          service.farms.count(farm) != 0)) {
      action.Fail("Invalid parameter action.target: a farm action needs the id of a farm of "
                  "this service");
    }
    if (type == "redirect" && !has_target) action.Fail("Missing parameter action.target");
    if (has_status && type != "farm" &&
        !Listed(type == "redirect" ? kRedirectStatuses : kRejectStatuses,
                values["status"].get<int64_t>())) {
      action.Fail("Invalid parameter action.status for a " + type + " action");
    }
  }
  if (!action.ok()) in.Fail(Json::parse(action.error().body)["message"].get<std::string>());
  return WithNulls(kActionFields, values);
}

// The route body of a POST (`partial` false) or PUT, checked.
Json ReadRoute(BodyReader& in, const LbService& service, bool partial) {
  Json fields = ReadFields(in, kRouteFields, partial);
  if (fields.contains("action") && fields["action"].is_object()) {
    fields["action"] = ReadAction(in, service, fields["action"]);
  }
  CheckFrontendRef(in, service, fields);
  return fields;
}

// The service's value for a setting that is not given, or was cleared.
void ApplyRouteDefaults(Json& route) {
  if (route["weight"].is_null()) route["weight"] = 0;
}
void ApplyRuleDefaults(Json& rule) {
  if (rule["negate"].is_null()) rule["negate"] = false;
}

void NoteRouteChange(LbService& service) { ++service.pending_changes[kRouteZone]; }

// One poll of a refresh task: it applies the pending changes the first
// time it is seen "done".
std::string PollTask(LbService& service, Task& task, const SimRequest& req) {
  std::string state = task.life.Poll(req.StuckState()).value_or(task.life.state());
  if (state == "done" && task.body["status"] != "done") {
    for (const Json& zone : task.body["zones"]) {
      service.pending_changes.erase(zone.get<std::string>());
    }
    task.body["doneDate"] = Rfc3339(HostNow());
    task.body["progress"] = 100;
  }
  task.body["status"] = state;
  return state;
}

#define SERVICE_OR_RETURN(var) ZELTSIM_SERVICE_OR_RETURN(var, world.lb_services, "service")
#define ROUTE_OR_RETURN(var)                                                     \
  Json* var = FindNumbered(service->routes, req, "route", "route", &refusal); \
  if (var == nullptr) return refusal

}  // namespace

void RegisterIpLoadbalancingHttpRoutes(Router& router, World& world) {
  // HTTP routes.
  const std::string routes = "/ipLoadbalancing/{service}/http/route";
  router.Add("GET", routes, [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    return JsonReply(Keys(service->routes));
  });
  router.Add("POST", routes, [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    BodyReader in(req.body);
    Json fields = ReadRoute(in, *service, /*partial=*/false);
    if (!in.ok()) return in.error();
    int64_t id = world.NextId();
    Json route = WithNulls(kRouteFields, fields);
    route["routeId"] = id;
    route["status"] = "ok";
    ApplyRouteDefaults(route);
    service->routes[id] = route;
    NoteRouteChange(*service);
    return JsonReply(route);
  });
  router.Add("GET", routes + "/{route}", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    ROUTE_OR_RETURN(route);
    Json answer = *route;
    answer["rules"] = Json::array();
    for (const auto& [id, rule] : service->rules[(*route)["routeId"].get<int64_t>()]) {
      answer["rules"].push_back(Json{{"field", rule["field"]}, {"match", rule["match"]},
                                     {"negate", rule["negate"]}, {"pattern", rule["pattern"]},
                                     {"subField", rule["subField"]}, {"ruleId", id}});
    }
    return JsonReply(answer);
  });
  router.Add("PUT", routes + "/{route}", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    ROUTE_OR_RETURN(route);
    BodyReader in(req.body);
    Json fields = ReadRoute(in, *service, /*partial=*/true);
    if (!in.ok()) return in.error();
    MergeChanges(*route, fields);
    ApplyRouteDefaults(*route);
    NoteRouteChange(*service);
    return JsonReply(nullptr);
  });
  router.Add("DELETE", routes + "/{route}", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    ROUTE_OR_RETURN(route);
    int64_t id = (*route)["routeId"].get<int64_t>();
    service->routes.erase(id);
    service->rules.erase(id);
    NoteRouteChange(*service);
    return JsonReply(nullptr);
  });

  // Rules of an HTTP route.
  const std::string rules = routes + "/{route}/rule";
  router.Add("GET", rules, [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    ROUTE_OR_RETURN(route);
    return JsonReply(Keys(service->rules[(*route)["routeId"].get<int64_t>()]));
  });
  router.Add("POST", rules, [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    ROUTE_OR_RETURN(route);
    BodyReader in(req.body);
    Json fields = ReadFields(in, kRuleFields);
    if (!in.ok()) return in.error();
    int64_t route_id = (*route)["routeId"].get<int64_t>();
    int64_t id = world.NextId();
    Json rule = WithNulls(kRuleFields, fields);
    rule["ruleId"] = id;
    rule["routeId"] = route_id;
    ApplyRuleDefaults(rule);
    service->rules[route_id][id] = rule;
    NoteRouteChange(*service);
    return JsonReply(rule);
  });
  router.Add("GET", rules + "/{rule}", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    ROUTE_OR_RETURN(route);
    Json* rule = FindNumbered(service->rules[(*route)["routeId"].get<int64_t>()], req, "rule",
                              "rule", &refusal);
    return rule ? JsonReply(*rule) : refusal;
  });
  router.Add("PUT", rules + "/{rule}", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    ROUTE_OR_RETURN(route);
    Json* rule = FindNumbered(service->rules[(*route)["routeId"].get<int64_t>()], req, "rule",
                              "rule", &refusal);
    if (rule == nullptr) return refusal;
    BodyReader in(req.body);
    Json fields = ReadFields(in, kRuleFields, /*partial=*/true);
    if (!in.ok()) return in.error();
    MergeChanges(*rule, fields);
    ApplyRuleDefaults(*rule);
    NoteRouteChange(*service);
    return JsonReply(nullptr);
  });
  router.Add("DELETE", rules + "/{rule}", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    ROUTE_OR_RETURN(route);
    auto& route_rules = service->rules[(*route)["routeId"].get<int64_t>()];
    Json* rule = FindNumbered(route_rules, req, "rule", "rule", &refusal);
    if (rule == nullptr) return refusal;
    route_rules.erase((*rule)["ruleId"].get<int64_t>());
    NoteRouteChange(*service);
    return JsonReply(nullptr);
  });

  // Pending changes, refresh and tasks.
  router.Add("GET", "/ipLoadbalancing/{service}/pendingChanges", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    Json changes = Json::array();
    for (const auto& [zone, number] : service->pending_changes) {
      if (number > 0) changes.push_back(Json{{"number", number}, {"zone", zone}});
    }
    return JsonReply(changes);
  });

  router.Add("POST", "/ipLoadbalancing/{service}/refresh", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    Json zones = Json::array();
    for (const auto& [zone, number] : service->pending_changes) zones.push_back(zone);
    int64_t id = world.NextId();
    Task task;
    task.life = Lifecycle(world.Stages({"todo", "doing"}, "done"), /*ends_gone=*/false);
    if (const FiredFault* f = req.Fault("task_fails")) task.life.EndIn(f->params["state"]);
    task.body = {{"id", id},           {"action", "refreshIplb"}, {"status", task.life.state()},
                 {"progress", 0},      {"creationDate", Rfc3339(HostNow())},
                 {"doneDate", nullptr}, {"zones", zones}};
    Json answer = task.body;
    service->tasks[id] = std::move(task);
    return JsonReply(answer);
  });

  // A listing shows each task in the state it was last seen in, and counts
  // as a poll of the tasks it lists (only those): a queued or running task
  // moves on while a client waits for the lists to come back empty, and a
  // client that asks for one status after another sees each state a task
  // passes through, as it would with the API's tasks moving on in time.
  router.Add("GET", "/ipLoadbalancing/{service}/task", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    auto action = req.QueryParam("action");
    auto status = req.QueryParam("status");
    Json ids = Json::array();
    for (auto& [id, task] : service->tasks) {
      if (action && task.body["action"] != *action) continue;
      if (status && task.body["status"] != *status) continue;
      ids.push_back(id);
      PollTask(*service, task, req);
    }
    return JsonReply(ids);
  });

  router.Add("GET", "/ipLoadbalancing/{service}/task/{task}", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    Task* task = FindNumbered(service->tasks, req, "task", "task", &refusal);
    if (task == nullptr) return refusal;
    PollTask(*service, *task, req);
    return JsonReply(task->body);
  });
}

}  // namespace zeltsim
