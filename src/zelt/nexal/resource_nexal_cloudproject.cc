// zelt_nexal_cloudproject: the attachment of a public-cloud project to a Nexal
// private network. Attaching and detaching answer a task that the API carries
// out later, so create and delete wait for it. There is no update (both
// attributes force replacement). The id is
// "nexal_<nexal_id>-cloudproject_<project_id>-attach" and is never parsed: the
// import id is "PROJECT/NEXAL_ID", the two values that name an attachment in
// the API.
#include <any>
#include <string>
#include <vector>

#include "apiclient/error.h"
#include "apiclient/record.h"
#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "framework/state_waiter.h"
#include "framework/value.h"
#include "zelt/api_wait.h"
#include "zelt/call_outcome.h"
#include "zelt/config.h"
#include "zelt/helpers.h"
#include "zelt/import_id.h"
#include "zelt/nexal/records.h"
#include "zelt/path.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::ResourceData;

// What an attach or detach answer must hold to be waited for: without a
// task id (0, or a negative number no API hands out), polling would answer
// 404, which counts as completed, and report success with nothing checked.
constexpr std::string_view kNoTaskId = "the answer holds no task id to wait for";

// The two attributes every callback works with; the id is never parsed.
struct Attachment {
  std::string nexal;
  std::string project;
};

Attachment AttachmentOf(const ResourceData& data) {
  return {data.GetString("nexal_id"), data.GetString("project_id")};
}

std::string AttachmentId(std::string_view nexal, std::string_view project) {
  return base::Format("nexal_%s-cloudproject_%s-attach", {nexal, project});
}

std::string AttachmentPath(std::string_view nexal, std::string_view project) {
  return ApiPath("/nexal/%s/cloudProject/%s", {nexal, project});
}

// No error when `project` is attached to `nexal`.
base::Status AttachmentExists(std::string_view nexal, std::string_view project,
                                              apiclient::Client* client) {
  const std::string path = AttachmentPath(nexal, project);
  NexalCloudProject attachment;
  base::Status got = client->Get(path, &attachment);
  if (!got.ok()) {
    return base::Status::Error(
        base::Format("Error while querying %s: %q\n", {path, got.message()}));
  }
  framework::Log(base::Format("[DEBUG] Read Attachment %s -> Nexal:%s, Cloud Project: %s",
                              {path, attachment.Nexal, attachment.Project}));
  return {};
}

// The refresh function of a task wait: the task's status, "completed" once
// the API no longer knows the task.
framework::RefreshFunc PollNexalTask(apiclient::Client* client, std::string nexal,
                                                 int32_t task_id) {
  return [client, nexal = std::move(nexal), task_id]() {
    const std::string path =
        ApiPath("/nexal/%s/task/%s", {nexal, std::to_string(task_id)});
    NexalTask task;
    base::Status got = client->Get(path, &task);
    if (apiclient::HasAPICode(got, 404)) {
      framework::Log(base::Format("[DEBUG] Task id %d on Nexal %s completed", {task_id, nexal}));
      return framework::RefreshResult::Found(task_id, "completed");
    }
    if (!got.ok()) return framework::RefreshResult::Failed(got);
    framework::Log(base::Format("[DEBUG] Pending Task id %d on Nexal %s status: %s",
                                {task.Id, nexal, task.Status}));
    return framework::RefreshResult::Found(task_id, task.Status);
  };
}

// Attach and detach tasks alike.
base::Status WaitForTask(apiclient::Client* client, const std::string& nexal, int32_t task_id,
                         const framework::WaitLimit& limit) {
  return WaitForApiState({"init", "todo", "doing"}, {"completed"},
                         PollNexalTask(client, nexal, task_id), limit)
      .status();
}

base::Status WaitError(std::string_view nexal, std::string_view project,
                       const base::Status& waited) {
  // The same text on detach: users and scripts already know it.
  return base::Status::Error(
      base::Format("Error waiting for nexal (%s) to attach to public cloud (%s): %s",
                   {nexal, project, waited.message()}));
}

base::Status CreateNexalCloudProject(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const auto [nexal, project] = AttachmentOf(data);

  // Already attached: adopt it. Any failure of the check only means that we
  // attach, and the attach call reports what is really wrong.
  if (AttachmentExists(nexal, project, *client).ok()) {
    data.SetId(AttachmentId(nexal, project));
    return {};
  }

  NexalCloudProjectAttachBody params;
  params.Project = project;
  framework::Log(base::Format("[DEBUG] Will Attach Nexal %s -> PublicCloud %s", {nexal, project}));

  const std::string path = ApiPath("/nexal/%s/cloudProject", {nexal});
  const std::string params_text = "&" + apiclient::record::Text(params);
  auto calling_error = [&](const base::Status& error) {
    return base::Status::Error(base::Format("Error calling %s with params %s:\n\t %q",
                                            {path, params_text, error.message()}));
  };
  NexalTask task;
  ChangeOutcome posted = SendChange(**client, "POST", path, &params, &task);
  if (!posted.status.ok() && !posted.outcome_unknown) return calling_error(posted.status);

  // From here on the API took the attach, or may have: the attachment can
  // come about whatever happens next. Recorded, a failure leaves it tainted
  // for the next apply to check, instead of forgotten.
  const std::string id = AttachmentId(nexal, project);
  if (!posted.status.ok() || task.Id <= 0) {
    data.SetId(id);
    return calling_error(posted.status.ok() ? base::Status::Error(std::string(kNoTaskId))
                                            : posted.status);
  }

  framework::Log(base::Format("[DEBUG] Waiting for Attachement Task id %d: Nexal %s ->  PublicCloud %s",
                              {task.Id, nexal, project}));
  base::Status waited = WaitForTask(*client, nexal, task.Id, data.WaitLimitFor(framework::Operation::kCreate));
  if (!waited.ok()) {
    // Unless a poll saw the task end in failure, which attached nothing.
    if (waited.payload<framework::UnexpectedStateError>() == nullptr) data.SetId(id);
    return WaitError(nexal, project, waited);
  }
  framework::Log(base::Format("[DEBUG] Created Attachement Task id %d: Nexal %s ->  PublicCloud %s",
                              {task.Id, nexal, project}));

  data.SetId(id);
  return {};
}

base::Status ReadNexalCloudProject(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const auto [nexal, project] = AttachmentOf(data);
  const std::string path = AttachmentPath(nexal, project);
  NexalTask answer;  // only whether there is one matters
  base::Status got = (*client)->Get(path, &answer);
  // Detached behind the host's back: the host plans the attachment anew.
  // Any other failure keeps the recorded attachment.
  if (apiclient::HasAPICode(got, 404)) {
    return CheckDeleted(data, got, path,
                        base::Format("Attachment of project %s to Nexal %s", {project, nexal}));
  }
  if (!got.ok()) return got;
  framework::Log(base::Format("[DEBUG] Read Nexal %s ->  PublicCloud %s", {nexal, project}));
  return {};
}

// "PROJECT/NEXAL_ID": the read that follows finds out whether the
// attachment exists.
base::Status ImportNexalCloudProject(ResourceData& data, const std::any&) {
  base::Result<std::vector<std::string>> parts = ParseImportId(data.Id(), "PROJECT/NEXAL_ID");
  if (!parts.ok()) return parts.status();
  const std::string& project = (*parts)[0];
  const std::string& nexal = (*parts)[1];
  data.SetString("project_id", project);
  data.SetString("nexal_id", nexal);
  data.SetId(AttachmentId(nexal, project));
  return {};
}

base::Status DeleteNexalCloudProject(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const auto [nexal, project] = AttachmentOf(data);
  const std::string path = AttachmentPath(nexal, project);
  NexalTask task;
  base::Status deleted = (*client)->Delete(path, &task);
  // Already detached: there is nothing to wait for.
  if (apiclient::HasAPICode(deleted, 404)) {
    framework::Log(base::Format("[DEBUG] Nexal %s ->  PublicCloud %s was already detached",
                                {nexal, project}));
    data.SetId("");
    return {};
  }
  if (!deleted.ok()) return deleted;
  if (task.Id <= 0) {
    return base::Status::Error(base::Format("calling %s:\n\t %s", {path, kNoTaskId}));
  }

  framework::Log(base::Format(
      "[DEBUG] Waiting for Attachment Deletion Task id %d: Nexal %s ->  PublicCloud %s",
      {task.Id, nexal, project}));
  base::Status waited = WaitForTask(*client, nexal, task.Id, data.WaitLimitFor(framework::Operation::kDelete));
  if (!waited.ok()) return WaitError(nexal, project, waited);
  framework::Log(base::Format("[DEBUG] Removed Attachement id %d: Nexal %s ->  PublicCloud %s",
                              {task.Id, nexal, project}));

  data.SetId("");
  return {};
}

}  // namespace

framework::ResourceType ResourceNexalCloudProject() {
  using framework::Value;
  framework::ResourceType type;
  type.description = "Attaches a public cloud project to a Nexal private network of the account.";
  type.schema = {
      {"nexal_id", Attribute::String()
                       .Required()
                       .ForceNew()
                       .EnvDefault("ZELT_NEXAL_ID", Value::String(""))
                       .Description("The service name of the Nexal private network.")},
      {"project_id", Attribute::String()
                         .Required()
                         .ForceNew()
                         .EnvDefault("ZELT_PROJECT_ID", Value::String(""))
                         .Description("The id of the public cloud project to attach.")},
  };
  type.timeouts = {.create = kApiWaitTimeout, .delete_ = kApiWaitTimeout};
  type.create = CreateNexalCloudProject;
  type.read = ReadNexalCloudProject;
  type.delete_ = DeleteNexalCloudProject;
  type.import = SplittingImporter{ImportNexalCloudProject, [](const framework::Value& state) {
    return StateText(state, "project_id") + "/" + StateText(state, "nexal_id");
  }};
  type.identity = framework::Identity::Of({"project_id", "nexal_id"});
  type.identity.set_id = [](ResourceData& data, const std::any&) {
    data.SetId(AttachmentId(data.GetString("nexal_id"), data.GetString("project_id")));
    return base::Status();
  };
  return type;
}

}  // namespace zelt
