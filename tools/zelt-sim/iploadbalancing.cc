// Load-balancer services, their pending changes, and the refresh tasks that
// apply them. A refresh task goes "todo", "doing", then "done".
#include "zelt-sim/iploadbalancing.h"

#include <string>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

// Declared here so that the table can name them.
ApiHandler GetLbServices, GetLbService, GetLbPendingChanges, PostLbRefresh, GetLbTasks,
    GetLbTask;

constexpr ApiRoute kRoutes[] = {
    {"GET", "/ipLoadbalancing", GetLbServices},
    {"GET", "/ipLoadbalancing/{serviceName}", GetLbService},
    {"GET", "/ipLoadbalancing/{serviceName}/pendingChanges", GetLbPendingChanges},
    {"POST", "/ipLoadbalancing/{serviceName}/refresh", PostLbRefresh},
    {"GET", "/ipLoadbalancing/{serviceName}/task", GetLbTasks},
    {"GET", "/ipLoadbalancing/{serviceName}/task/{id}", GetLbTask},
};

// One poll of a refresh task: it applies the pending changes the first
// time it is seen "done".
void PollTask(LbService& service, Task& task, const SimRequest& req) {
  std::string state = task.life.Poll(req.StuckState()).value_or(task.life.state());
  if (state == "done" && task.body["status"] != "done") {
    for (const Json& zone : task.body["zones"]) {
      service.pending_changes.erase(zone.get<std::string>());
    }
    task.body["doneDate"] = Rfc3339(HostNow());
    task.body["progress"] = 100;
  }
  task.body["status"] = state;
}

SimResponse GetLbServices(World& world, SimRequest&) { return JsonReply(Keys(world.lb_services)); }

SimResponse GetLbService(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  return JsonReply(service->properties);
}

SimResponse GetLbPendingChanges(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Json changes = Json::array();
  for (const auto& [zone, number] : service->pending_changes) {
    if (number > 0) changes.push_back(Json{{"number", number}, {"zone", zone}});
  }
  return JsonReply(changes);
}

// A refresh is taken also with nothing pending.
SimResponse PostLbRefresh(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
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
}

// A listing shows each task in the state it was last seen in, and counts
// as a poll of the tasks it lists (only those): a queued or running task
// moves on while a client waits for the lists to come back empty, and a
// client that asks for one status after another sees each state a task
// passes through, as it would with the API's tasks moving on in time.
SimResponse GetLbTasks(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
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
}

SimResponse GetLbTask(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Task> task = FindNumbered(service->tasks, req, "id", "task");
  if (!task.ok()) return task.refusal();
  PollTask(*service, *task, req);
  return JsonReply(task->body);
}

}  // namespace

Found<LbService> FindLbService(World& world, const SimRequest& req) {
  return FindService(world.lb_services, req, "serviceName");
}

void NoteChange(LbService& service, const std::string& zone) { ++service.pending_changes[zone]; }

std::span<const ApiRoute> IpLoadbalancingRoutes() { return kRoutes; }

}  // namespace zeltsim
