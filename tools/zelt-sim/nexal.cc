// "/nexal/{service}...": attachments of cloud projects to a Nexal private
// network. Attaching and detaching answer a task that goes "init", "todo",
// "doing", "completed" and then disappears; the attachment changes when
// the task is first seen completed. While a task of a project is pending,
// another attach or detach of it is refused.
#include "zelt-sim/api_routes.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/lookup.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

Json NewTask(World& world, NexalService& service, const SimRequest& req,
             const std::string& project, bool attach) {
  NexalTask task;
  task.project = project;
  task.attach = attach;
  task.life = Lifecycle(world.Stages({"init", "todo", "doing"}, "completed"), /*ends_gone=*/true);
  if (const FiredFault* f = req.Fault("task_fails")) task.life.EndIn(f->params["state"]);
  int64_t id = world.NextId();
  std::string now = Rfc3339(HostNow());
  task.body = {{"id", id},
               {"function", attach ? "addCloudProject" : "removeCloudProject"},
               {"targetDomain", project},
               {"status", task.life.state()},
               {"serviceName", req.params.at("service")},
               {"orderId", nullptr},
               {"lastUpdate", now},
               {"TodoDate", now}};
  Json answer = task.body;
  service.tasks[id] = std::move(task);
  return answer;
}

// Whether a task for `project` is still queued or running: the API takes
// one change of an attachment at a time.
bool HasPendingTask(const NexalService& service, const std::string& project) {
  for (const auto& [id, task] : service.tasks) {
    const std::string& state = task.life.state();
    if (task.project == project && !task.life.gone() &&
        (state == "init" || state == "todo" || state == "doing")) {
      return true;
    }
  }
  return false;
}

SimResponse PendingRefusal(const std::string& project) {
  return ErrorReply(409, "A task is already pending for the project " + project);
}

#define SERVICE_OR_RETURN(var) ZELTSIM_SERVICE_OR_RETURN(var, world.nexal, "service")

}  // namespace

void RegisterNexalRoutes(Router& router, World& world) {
  router.Add("GET", "/nexal", [&world](SimRequest&) { return JsonReply(Keys(world.nexal)); });

  router.Add("GET", "/nexal/{service}/cloudProject", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    Json projects = Json::array();
    for (const std::string& project : service->attached) projects.push_back(project);
    return JsonReply(projects);
  });

  router.Add("POST", "/nexal/{service}/cloudProject", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    BodyReader in(req.body);
    auto project = in.String("project", true);
    if (!in.ok()) return in.error();
    if (world.projects.count(*project) == 0) {
      return ErrorReply(400, "Invalid parameter project: unknown cloud project " + *project);
    }
    if (service->attached.count(*project) != 0) {
      return ErrorReply(409, "The project " + *project + " is already attached");
    }
    if (HasPendingTask(*service, *project)) return PendingRefusal(*project);
    return JsonReply(NewTask(world, *service, req, *project, /*attach=*/true));
  });

  router.Add("GET", "/nexal/{service}/cloudProject/{project}", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    if (service->attached.count(req.Param("project")) == 0) {
      return NotFound("attachment of " + req.Param("project"));
    }
    return JsonReply(Json{{"nexal", req.Param("service")}, {"project", req.Param("project")}});
  });

  router.Add("DELETE", "/nexal/{service}/cloudProject/{project}", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    if (service->attached.count(req.Param("project")) == 0) {
      return NotFound("attachment of " + req.Param("project"));
    }
    if (HasPendingTask(*service, req.Param("project"))) return PendingRefusal(req.Param("project"));
    return JsonReply(NewTask(world, *service, req, req.Param("project"), /*attach=*/false));
  });

  router.Add("GET", "/nexal/{service}/task", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    return JsonReply(Keys(service->tasks));
  });

  router.Add("GET", "/nexal/{service}/task/{task}", [&world](SimRequest& req) {
    SERVICE_OR_RETURN(service);
    NexalTask* found = FindNumbered(service->tasks, req, "task", "task", &refusal);
    if (found == nullptr) return refusal;
    NexalTask& task = *found;
    std::optional<std::string> state = task.life.Poll(req.StuckState());
    if (!state) {
      service->tasks.erase(task.body["id"].get<int64_t>());
      return NotFound("task " + req.Param("task"));
    }
    if (*state == "completed" && !task.applied) {
      task.applied = true;
      if (task.attach) {
        service->attached.insert(task.project);
      } else {
        service->attached.erase(task.project);
      }
    }
    task.body["status"] = *state;
    task.body["lastUpdate"] = Rfc3339(HostNow());
    return JsonReply(task.body);
  });
}

}  // namespace zeltsim
