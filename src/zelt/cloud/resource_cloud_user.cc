// zelt_cloud_user: a user of a public cloud project, with its password (which
// the API shows only in its answer to the creation) and four settings from its
// OpenStack credentials script. The API creates and removes users
// asynchronously, so create and delete wait for the end state. There is no
// update: every change replaces the user. The import id is "PROJECT/USER".
#include <any>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apiclient/error.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "framework/value.h"
#include "zelt/call_outcome.h"
#include "zelt/cloud/cloud_object.h"
#include "zelt/cloud/records.h"
#include "zelt/config.h"
#include "zelt/cloud/openstack_rc.h"
#include "zelt/helpers.h"
#include "zelt/import_id.h"
#include "zelt/listing.h"
#include "zelt/path.h"

namespace zelt {
namespace {

using apiclient::record::Text;
using framework::Attribute;
using framework::AttributeKind;
using framework::ResourceData;
using framework::Value;

std::string UserPath(std::string_view project, std::string_view id) {
  return ApiPath("/cloud/project/%s/user/%s", {project, id});
}

Value OpenstackRcValue(const std::map<std::string, std::string>& rc) {
  std::map<std::string, Value> entries;
  for (const auto& [key, value] : rc) entries.emplace(key, Value::String(value));
  return Value::Map(std::move(entries));
}

// How the user's create and delete name it.
constexpr CloudObjectKind kUser = {"user", "User"};

// The password only `with_password`: reads never change it.
void CopyCloudUser(ResourceData& data, const CloudUser& user,
                         bool with_password) {
  data.SetString("description", user.Description);
  data.SetString("status", user.Status);
  data.SetString("creation_date", user.CreationDate);
  data.SetString("username", user.Username);
  if (with_password) data.SetString("password", user.Password);
  data.SetId(std::to_string(user.Id));
}

// Fills `rc` with the four settings of the user's credentials script, or
// fails and leaves it as it was.
base::Status GetOpenstackRc(const std::string& project_id, const std::string& user_id,
                                           apiclient::Client* c,
                                           std::map<std::string, std::string>* rc) {
  framework::Log(base::Format(
      "[DEBUG] Will read public cloud user openstack rc for project: %s, id: %s",
      {project_id, user_id}));
  // The API wants a region, and the script's region line is not used.
  const std::string path =
      ApiPath("/cloud/project/%s/user/%s/openrc", {project_id, user_id}) + "?region=to_be_overriden";
  CloudUserOpenstackRc script;
  base::Status got = c->Get(path, &script);
  if (!got.ok()) {
    return base::Status::Error(base::Format("calling Get %s:\n\t %q", {path, got.message()}));
  }

  std::map<std::string, std::string> found;
  for (std::string_view key : kOpenstackCredentialKeys) {
    std::optional<std::string> value = ExportedValue(script.Content, key);
    if (!value) {
      return base::Status::Error(
          base::Format("couln't extract %s from content: \n\t%s", {key, script.Content}));
    }
    found.emplace(key, std::move(*value));
  }
  *rc = std::move(found);
  return {};
}

// Without partial mode: a create that fails once the user exists records it
// with its id and the planned project_id and description, so that it can be
// refreshed and destroyed, and never with its password, which is set only
// when everything else has succeeded.
base::Status CreateCloudUser(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  CloudUserCreateBody params;
  params.ProjectId = data.GetString("project_id");
  params.Description = data.GetString("description");
  framework::Log(base::Format("[DEBUG] Will create public cloud user: %s", {Text(params)}));

  const std::string path = ApiPath("/cloud/project/%s/user", {params.ProjectId});
  CloudUser user;
  base::Status created = CreateCloudObject(
      data, **client,
      {.kind = kUser,
       .path = path,
       .body = &params,
       .body_text = Text(params),
       .like = base::Format("description %q", {params.Description}),
       .call_failed = "calling Post %s with params %s:\n\t %q",
       .pending = {"creating"},
       .target = {"ok"}},
      &user);
  if (!created.ok()) return created;

  const std::string id = data.Id();
  std::map<std::string, std::string> rc;
  base::Status creds = GetOpenstackRc(params.ProjectId, id, *client, &rc);
  if (!creds.ok()) {
    return base::Status::Error(
        base::Format("Creating openstack creds for user %s: %s", {id, creds.message()}));
  }
  // The creation answer's status stays until the next read.
  CopyCloudUser(data, user, /*with_password=*/true);
  data.Set("openstack_rc", OpenstackRcValue(rc));
  return {};
}

base::Status ReadCloudUser(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string project = data.GetString("project_id");
  const std::string id = data.Id();
  data.Partial(true);
  framework::Log(
      base::Format("[DEBUG] Will read public cloud user %s from project: %s", {id, project}));

  const std::string path = UserPath(project, id);
  CloudUser user;
  base::Status got = (*client)->Get(path, &user);
  if (apiclient::HasAPICode(got, 404)) {
    // Gone: the host plans it anew.
    return CheckDeleted(data, got, path, base::Format("Cloud user %s of project %s", {id, project}));
  }
  if (!got.ok()) {
    return base::Status::Error(base::Format("calling Get %s:\n\t %q", {path, got.message()}));
  }
  // Recording another id than the one asked for would orphan this user.
  base::Status same = CheckAnswerId(id, user.Id, "user", path);
  if (!same.ok()) return same;

  CopyCloudUser(data, user, /*with_password=*/false);
  std::map<std::string, std::string> rc;
  base::Status creds = GetOpenstackRc(project, id, *client, &rc);
  if (!creds.ok()) {
    return base::Status::Error(
        base::Format("Reading openstack creds for user %s: %s", {id, creds.message()}));
  }
  data.Set("openstack_rc", OpenstackRcValue(rc));
  data.Partial(false);
  framework::Log(base::Format("[DEBUG] Read Public Cloud User %s", {Text(user)}));
  return {};
}

base::Status DeleteCloudUser(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string project = data.GetString("project_id");
  const std::string id = data.Id();
  framework::Log(
      base::Format("[DEBUG] Will delete public cloud user %s from project: %s", {id, project}));

  const std::string path = UserPath(project, id);
  return DeleteCloudObject<CloudUser>(
      data, **client,
      {.kind = kUser,
       .path = path,
       .id = id,
       .project = project,
       .pending = {"deleting"},
       .target = {"deleted"},
       .call_failed = "calling Delete %s:\n\t %q",
       .wait_failed =
           [&](const base::Status&) {
             return base::Status::Error(
                 base::Format("Deleting Public Cloud user %s from project %s", {id, project}));
           },
       .waiting_log =
           base::Format("[DEBUG] Deleting Public Cloud User %s from project %s:", {id, project}),
       .done_log =
           base::Format("[DEBUG] Deleted Public Cloud User %s from project %s", {id, project})});
}

}  // namespace

framework::ResourceType ResourceCloudUser() {
  framework::ResourceType type;
  type.description = "Manages a user of a public cloud project, with its OpenStack settings.";
  type.schema = {
      {"project_id",
       CloudProjectIdAttribute("The id of the public cloud project the user belongs to.")},
      {"description", Attribute::String().Optional().ForceNew().Description(
                          "A description of the user.")},
      {"username", Attribute::String().Computed().Description(
                       "The user's OpenStack user name, chosen by the API.")},
      // Only the creation answer holds it: kept in the state, never shown.
      {"password", Attribute::String().Computed().Sensitive().Description(
                       "The user's password, as the API answered it when the user was created. "
                       "Empty for an imported user, whose password the API never shows again.")},
      {"status", Attribute::String().Computed().Description(
                     "The user's status as the API reports it, e.g. ok.")},
      {"creation_date", Attribute::String().Computed().Description(
                            "When the user was created, as the API writes it.")},
      {"openstack_rc", Attribute::MapOf(AttributeKind::kString)
                           .Optional()
                           .Computed()
                           .Description("OS_AUTH_URL, OS_TENANT_ID, OS_TENANT_NAME and "
                                        "OS_USERNAME from the user's OpenStack credentials "
                                        "script.")},
  };
  type.timeouts = {.create = kApiWaitTimeout, .delete_ = kApiWaitTimeout};
  type.create = CreateCloudUser;
  type.read = ReadCloudUser;
  type.delete_ = DeleteCloudUser;
  type.import = ImportIdPieces("PROJECT/USER", {"project_id"}, {1});
  type.identity = framework::Identity::Of({"project_id", "id"});
  return type;
}

framework::ListResourceType ListCloudUser() {
  framework::ListResourceType list;
  list.description = "The users of a public cloud project.";
  list.schema = CloudProjectListConfig();
  list.list = [](const ResourceData& config, framework::ListResults& results,
                 const std::any& meta) -> base::Status {
    const std::string project = config.GetString("project_id");
    return ListRecords<CloudUser>(
        results, meta, ApiPath("/cloud/project/%s/user", {project}),
        [&project](const CloudUser& user, ResourceData& object) -> std::optional<std::string> {
          // A deleted user stays listed a while; there is nothing to import.
          if (user.Status == "deleted") return std::nullopt;
          object.SetId(std::to_string(user.Id));
          object.SetString("project_id", project);
          return base::Format("user %d %s (%s)", {user.Id, user.Username, user.Status});
        });
  };
  return list;
}

}  // namespace zelt
