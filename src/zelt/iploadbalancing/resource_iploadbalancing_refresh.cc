// zelt_iploadbalancing_refresh: applies the pending configuration changes
// of a load-balancer service. Its create waits until no refresh task of the
// service is queued or running, then, if changes are pending, starts a
// refresh and waits until that task is done. It is a one-shot action kept
// as a resource: read and delete make no call, and it runs again only when
// a change of `service_name` or `keepers` replaces it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/resource.h"
#include "framework/state_waiter.h"
#include "zelt/api_wait.h"
#include "zelt/config.h"
#include "zelt/iploadbalancing/service_object.h"
#include "zelt/iploadbalancing/records.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::RefreshResult;
using framework::ResourceData;

base::Status CallingGetError(std::string_view path, const base::Status& error) {
  return base::Status::Error(base::Format("calling GET %s :\n\t %s", {path, error.message()}));
}

// "exists" while a refresh task of the service is queued or running, then
// "empty". The object is the resource data, so the waiter never counts a
// poll as "not found".
RefreshResult RefreshTasksState(apiclient::Client& client, const ResourceData& data) {
  // The statuses are our own words, valid as they are in a query.
  for (const char* status : {"todo", "doing"}) {
    const std::string path =
        ServicePath(data, "/task") + "?action=refreshIplb&status=" + std::string(status);
    std::vector<int64_t> ids;
    base::Status got = client.Get(path, &ids);
    if (!got.ok()) return RefreshResult{&data, "error", CallingGetError(path, got)};
    if (!ids.empty()) return RefreshResult::Found(&data, "exists");
  }
  return RefreshResult::Found(&data, "empty");
}

// The status of the refresh task `id` while it is queued, running or done.
// Any other status is an end the task will not come back from ("error",
// "cancelled", ...): the wait fails at once with it instead of polling to
// the time-out.
RefreshResult RefreshTaskState(apiclient::Client& client, const ResourceData& data, int32_t id) {
  IpLoadbalancingTask task;
  base::Status got = client.Get(ServicePath(data, "/task/%s", {std::to_string(id)}), &task);
  if (!got.ok()) return RefreshResult::Failed(got);
  if (task.Status != "todo" && task.Status != "doing" && task.Status != "done") {
    return RefreshResult::Failed(base::Status::Error(base::Format(
        "the refresh task %d ended in state %q", {static_cast<int64_t>(id), task.Status})));
  }
  return RefreshResult::Found(&data, task.Status);
}

base::Status CreateIpLoadbalancingRefresh(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> found = ClientOf(meta);
  if (!found.ok()) return found.status();
  apiclient::Client& client = **found;
  const std::string service = data.GetString("service_name");

  base::Result<std::any> idle = WaitForApiState({}, {"empty"}, [&] { return RefreshTasksState(client, data); },
                                                   data.WaitLimitFor(framework::Operation::kCreate));
  if (!idle.ok()) {
    return base::Status::Error(base::Format("Error waiting for IPLoadbalancer tasks to finish: %s",
                                            {idle.status().message()}));
  }

  const std::string pending_path = ServicePath(data, "/pendingChanges");
  IpLoadbalancingPendingChanges pending;
  base::Status listed = client.Get(pending_path, &pending);
  if (!listed.ok()) return CallingGetError(pending_path, listed);

  if (!pending.empty()) {
    const std::string refresh_path = ServicePath(data, "/refresh");
    IpLoadbalancingTask task;
    base::Status posted = client.Post(refresh_path, nullptr, &task);
    if (!posted.ok()) return CallingPostError(refresh_path, posted);
    // Polling a task the answer does not name would wait on nothing.
    if (task.ID <= 0) {
      return CallingPostError(refresh_path,
                              base::Status::Error("the answer holds no task id to wait for"));
    }

    base::Result<std::any> done =
        WaitForApiState({}, {"done"}, [&] { return RefreshTaskState(client, data, task.ID); },
                        data.WaitLimitFor(framework::Operation::kCreate));
    if (!done.ok()) {
      return base::Status::Error(base::Format("Error waiting for IPLoadbalancer refresh: %s",
                                              {done.status().message()}));
    }
  }

  data.SetId(service);
  return {};
}

base::Status ReadIpLoadbalancingRefresh(ResourceData&, const std::any&) { return {}; }

base::Status DeleteIpLoadbalancingRefresh(ResourceData&, const std::any&) { return {}; }

}  // namespace

framework::ResourceType ResourceIpLoadbalancingRefresh() {
  framework::ResourceType type;
  type.description = "Applies the pending configuration changes of a load-balancer service.";
  type.schema = {
      {"service_name", ServiceNameAttribute()},
      {"keepers", Attribute::ListOf(framework::AttributeKind::kString)
                      .Required()
                      .ForceNew()
                      .Description("Texts whose change runs the refresh again, e.g. the objects "
                                   "whose changes it applies, each as `jsonencode` text.")},
  };
  // Each of the create's two waits (for the tasks under way, then for its
  // own) may take this long.
  type.timeouts = {.create = kApiWaitTimeout};
  type.create = CreateIpLoadbalancingRefresh;
  type.read = ReadIpLoadbalancingRefresh;
  type.delete_ = DeleteIpLoadbalancingRefresh;
  return type;
}

}  // namespace zelt
