// zelt_cloud_user: a user of a public cloud project, with its password (which
// the API shows only in its answer to the creation) and four settings from its
// OpenStack credentials script. The API creates and removes users
// asynchronously, so create and delete wait for the end state. There is no
// update: every change replaces the user. The import id is "PROJECT/USER".
#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "framework/value.h"
#include "zelt/attribute_fields.h"
#include "zelt/cloud/cloud_object.h"
#include "zelt/cloud/openstack_rc.h"
#include "zelt/cloud/records.h"
#include "zelt/config.h"
#include "zelt/import_id.h"
#include "zelt/listing.h"
#include "zelt/path.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::AttributeKind;
using framework::ResourceData;
using framework::Value;

constexpr CloudObjectShape kUser = {
    .noun = "user",
    .title = "User",
    .path = "/cloud/project/{project_id}/user",
    .like = "description {description:q}",
    .will_create = "[DEBUG] Will create public cloud user: %s",
    .create_failed = "calling Post %s with params %s:\n\t %q",
    .building = "creating",
    .built = "ok",
    .will_read = "[DEBUG] Will read public cloud user {id} from project: {project_id}",
    .gone = "Cloud user {id} of project {project_id}",
    .read_failed = "calling Get %s:\n\t %q",
    .read_done = "[DEBUG] Read Public Cloud User %s",
    .will_delete = "[DEBUG] Will delete public cloud user {id} from project: {project_id}",
    .delete_failed = "calling Delete %s:\n\t %q",
    .deleting = "deleting",
    .deleted = "deleted",
    .delete_wait_failed = "Deleting Public Cloud user {id} from project {project_id}",
    .deleting_log = "[DEBUG] Deleting Public Cloud User {id} from project {project_id}:",
    .deleted_log = "[DEBUG] Deleted Public Cloud User {id} from project {project_id}",
};

constexpr auto kUserCreateFields =
    std::tuple(Bind("project_id", &CloudUserCreateBody::ProjectId),
               Bind("description", &CloudUserCreateBody::Description));
// The password is not among them: only the creation answer holds it, and
// reads never change it.
constexpr auto kUserFields =
    std::tuple(Bind("description", &CloudUser::Description).ReadAlways(),
               Bind("status", &CloudUser::Status).ReadAlways(),
               Bind("creation_date", &CloudUser::CreationDate).ReadAlways(),
               Bind("username", &CloudUser::Username).ReadAlways());

// Sets openstack_rc to the four settings of the user's credentials script,
// or sets nothing and fails as `failed` says with the user's id and the
// error.
base::Status SetOpenstackRc(ResourceData& data, const std::any& meta, std::string_view failed) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  const std::string project = data.GetString("project_id");
  const std::string id = data.Id();
  framework::Log(base::Format(
      "[DEBUG] Will read public cloud user openstack rc for project: %s, id: %s", {project, id}));
  // The API wants a region, and the script's region line is not used.
  const std::string path =
      ApiPath("/cloud/project/%s/user/%s/openrc", {project, id}) + "?region=to_be_overriden";
  CloudUserOpenstackRc script;
  base::Status got = (*client)->Get(path, &script);
  base::Result<Value> rc = got.ok() ? OpenstackCredentials(script.Content)
                                     : CallFailed("calling Get %s:\n\t %q", path, got);
  if (!rc.ok()) return base::Status::Error(base::Format(failed, {id, rc.status().message()}));
  data.Set("openstack_rc", *rc);
  return {};
}

// What a read adds to the bound fields: the credentials script's settings.
base::Status ReadOpenstackRc(ResourceData& data, const std::any& meta, const CloudUser&) {
  return SetOpenstackRc(data, meta, "Reading openstack creds for user %s: %s");
}

// Without partial mode: a create that fails once the user exists records it
// with its id and the planned project_id and description, so that it can be
// refreshed and destroyed, and never with its password, which is set only
// when everything else has succeeded.
base::Status CreateCloudUser(ResourceData& data, const std::any& meta) {
  CloudUser user;
  base::Status created = CreateCloudObject(
      data, meta, kUser, RecordFrom<CloudUserCreateBody>(data, kUserCreateFields), &user);
  if (!created.ok()) return created;
  base::Status creds = SetOpenstackRc(data, meta, "Creating openstack creds for user %s: %s");
  if (!creds.ok()) return creds;
  // The creation answer's status stays until the next read.
  CopyFields(data, user, kUserFields);
  data.SetString("password", user.Password);
  return {};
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
  type.read = ReadCloudObjectFunc<CloudUser>(kUser, kUserFields, ReadOpenstackRc);
  type.delete_ = DeleteCloudObjectFunc<CloudUser>(kUser);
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
        results, meta, CloudPath(kUser.path, config),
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
