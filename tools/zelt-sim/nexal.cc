// Nexal private networks: attachments of cloud projects. Attaching and
// detaching answer a task that goes "init", "todo", "doing", "completed"
// and then disappears; the attachment changes when the task is first seen
// completed. While a task of a project is pending, another attach or
// detach of it is refused.
#include "zelt-sim/api_routes.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/lookup.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

// Declared here so that the table can name them.
ApiHandler GetNexalServices, GetNexalCloudProjects, PostNexalCloudProject, GetNexalCloudProject,
    DeleteNexalCloudProject, GetNexalTasks, GetNexalTask;

// The handlers work together through two members of a service: attached, the current projects, and
// tasks, the changes under way. POST and DELETE only add a task; reading that task is what changes
// attached.
constexpr ApiRoute kRoutes[] = {
    {"GET", "/nexal", GetNexalServices},
    {"GET", "/nexal/{serviceName}/cloudProject", GetNexalCloudProjects},
    {"POST", "/nexal/{serviceName}/cloudProject", PostNexalCloudProject},
    {"GET", "/nexal/{serviceName}/cloudProject/{project}", GetNexalCloudProject},
    {"DELETE", "/nexal/{serviceName}/cloudProject/{project}", DeleteNexalCloudProject},
    {"GET", "/nexal/{serviceName}/task", GetNexalTasks},
    {"GET", "/nexal/{serviceName}/task/{taskId}", GetNexalTask},
};

Found<NexalService> FindNexal(World& world, const SimRequest& req) {
  return FindService(world.nexal, req, "serviceName");
}

// Stores a new task under its id and returns the body to answer with. Callers must have checked
// the project and ruled out a pending task, since nothing is refused here.
Json NewTask(World& world, NexalService& service, const SimRequest& req,
             const std::string& project, bool attach) {
  NexalTask task;
  task.project = project;
  task.attach = attach;
  task.life = Lifecycle(world.Stages({"init", "todo", "doing"}, "completed"), /*ends_gone=*/true);
  // The fault makes the task end in the rule's own state. The rule must carry "state", because
  // operator[] on a const Json needs the key to exist. Such an end state is not "completed",
  // unless the rule says so, and then attached stays as it was.
  if (const FiredFault* f = req.Fault("task_fails")) task.life.EndIn(f->params["state"]);
  int64_t id = world.NextId();
  std::string now = Rfc3339(HostNow());
  // The id is both the map key and a body field; GetNexalTask reads it back from the body to erase
  // the entry.
  task.body = {{"id", id},
               {"function", attach ? "addCloudProject" : "removeCloudProject"},
               {"targetDomain", project},
               {"status", task.life.state()},
               {"serviceName", req.Param("serviceName")},
               {"orderId", nullptr},
               {"lastUpdate", now},
               {"TodoDate", now}};
  // Copied before the move below, which takes the body away with the task.
  Json answer = task.body;
  service.tasks[id] = std::move(task);
  return answer;
}

// Whether a task for `project` is still queued or running: the API takes
// one change of an attachment at a time.
bool HasPendingTask(const NexalService& service, const std::string& project) {
  // Only the three working states block. A task that is completed, or ended in another state by a
  // fault, lets the next change through even while it is still stored.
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

// The first time a task is seen completed, its change is made.
void ApplyTask(NexalService& service, NexalTask& task) {
  // A completed task can be read several times. Without this flag, reading an old attach task
  // again after a later detach would put the project back.
  if (task.applied) return;
  task.applied = true;
  if (task.attach) {
    service.attached.insert(task.project);
  } else {
    service.attached.erase(task.project);
  }
}

SimResponse GetNexalServices(World& world, SimRequest&) { return JsonReply(Keys(world.nexal)); }

// Lists what is attached now: a project whose attach task is still running is absent, and one
// being detached is still present.
SimResponse GetNexalCloudProjects(World& world, SimRequest& req) {
  Found<NexalService> service = FindNexal(world, req);
  if (!service.ok()) return service.refusal();
  Json projects = Json::array();
  for (const std::string& project : service->attached) projects.push_back(project);
  return JsonReply(projects);
}

SimResponse PostNexalCloudProject(World& world, SimRequest& req) {
  Found<NexalService> service = FindNexal(world, req);
  if (!service.ok()) return service.refusal();
  BodyReader in(req.body);
  auto project = in.String("project", true);
  // Must come before the first use of *project, which may hold no value when the body was refused.
  if (!in.ok()) return in.error();
  if (world.projects.count(*project) == 0) {
    return ErrorReply(400, "Invalid parameter project: unknown cloud project " + *project);
  }
  // During a pending detach the project is still in attached, so another attach gets this message
  // and not the pending one. The pending check below therefore catches a second attach.
  if (service->attached.count(*project) != 0) {
    return ErrorReply(409, "The project " + *project + " is already attached");
  }
  if (HasPendingTask(*service, *project)) return PendingRefusal(*project);
  return JsonReply(NewTask(world, *service, req, *project, /*attach=*/true));
}

SimResponse GetNexalCloudProject(World& world, SimRequest& req) {
  Found<NexalService> service = FindNexal(world, req);
  if (!service.ok()) return service.refusal();
  const std::string& project = req.Param("project");
  if (service->attached.count(project) == 0) return NotFound("attachment of " + project);
  return JsonReply(Json{{"nexal", req.Param("serviceName")}, {"project", project}});
}

SimResponse DeleteNexalCloudProject(World& world, SimRequest& req) {
  Found<NexalService> service = FindNexal(world, req);
  if (!service.ok()) return service.refusal();
  const std::string& project = req.Param("project");
  // While an attach is pending the project is not yet in attached, so a detach gets this 404. The
  // 409 below is for a second detach.
  if (service->attached.count(project) == 0) return NotFound("attachment of " + project);
  if (HasPendingTask(*service, project)) return PendingRefusal(project);
  return JsonReply(NewTask(world, *service, req, project, /*attach=*/false));
}

// Does not poll the tasks, so one that has run its course keeps its id here until GetNexalTask
// reads it and erases it.
SimResponse GetNexalTasks(World& world, SimRequest& req) {
  Found<NexalService> service = FindNexal(world, req);
  if (!service.ok()) return service.refusal();
  return JsonReply(Keys(service->tasks));
}

// Reading a task is what moves the simulation on: it polls the life cycle, makes the change once
// completed, and refreshes the stored body before answering.
SimResponse GetNexalTask(World& world, SimRequest& req) {
  Found<NexalService> service = FindNexal(world, req);
  if (!service.ok()) return service.refusal();
  Found<NexalTask> task = FindNumbered(service->tasks, req, "taskId", "task");
  if (!task.ok()) return task.refusal();
  // No value means the task has disappeared. Its entry is erased, and the 404 takes the id from
  // the request.
  std::optional<std::string> state = task->life.Poll(req.StuckState());
  if (!state) {
    service->tasks.erase(task->body["id"].get<int64_t>());
    return NotFound("task " + req.Param("taskId"));
  }
  // No other handler here calls ApplyTask, so a client that never reads its task does not see the
  // attachment change.
  if (*state == "completed") ApplyTask(*service, *task);
  task->body["status"] = *state;
  task->body["lastUpdate"] = Rfc3339(HostNow());
  return JsonReply(task->body);
}

}  // namespace

// The span refers to a static table, so it stays valid for the whole run.
std::span<const ApiRoute> NexalRoutes() { return kRoutes; }

}  // namespace zeltsim
