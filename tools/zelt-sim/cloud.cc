// Public cloud: projects, their regions, and users with their OpenStack
// credentials script. Users go creating then ok and, once deleted,
// deleting then gone.
#include "zelt-sim/cloud.h"

#include <string>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

// Declared here so that the table can name them.
ApiHandler GetCloudProjects, GetCloudProject, GetCloudRegions, GetCloudRegion, GetCloudUsers,
    PostCloudUser, GetCloudUser, DeleteCloudUser, GetCloudUserOpenrc;

// The names in braces are the keys the handlers look up in the request, so renaming one here means
// renaming it there. Of these calls only GET on a single user polls its lifecycle; the others work
// with the status the last poll or deletion left.
constexpr ApiRoute kRoutes[] = {
    {"GET", "/cloud/project", GetCloudProjects},
    {"GET", "/cloud/project/{serviceName}", GetCloudProject},
    {"GET", "/cloud/project/{serviceName}/region", GetCloudRegions},
    {"GET", "/cloud/project/{serviceName}/region/{regionName}", GetCloudRegion},
    {"GET", "/cloud/project/{serviceName}/user", GetCloudUsers},
    {"POST", "/cloud/project/{serviceName}/user", PostCloudUser},
    {"GET", "/cloud/project/{serviceName}/user/{userId}", GetCloudUser},
    {"DELETE", "/cloud/project/{serviceName}/user/{userId}", DeleteCloudUser},
    {"GET", "/cloud/project/{serviceName}/user/{userId}/openrc", GetCloudUserOpenrc},
};

// The user the path names, not polled.
Found<CloudUser> FindUser(CloudProject& project, const SimRequest& req) {
  return FindNumbered(project.users, req, "userId", "user");
}

// One poll of a user; false once it is gone (and then forgotten).
bool PollUser(CloudProject& project, int64_t id, const SimRequest& req) {
  // at() throws for an unknown id, so callers look the user up first. After the erase below, this
  // reference and any other to the same user dangle.
  CloudUser& user = project.users.at(id);
  std::optional<std::string> state = user.life.Poll(req.StuckState());
  if (!state) {
    project.users.erase(id);
    return false;
  }
  // The body keeps its own copy of the status because the handlers answer with the body as it
  // stands.
  user.body["status"] = *state;
  return true;
}

// The script asks for the password when it is sourced, as the stored user body holds only null for
// it. The two domain names keep a value already set in the shell and become Default otherwise.
std::string OpenrcScript(const CloudProject& project, const Json& user, const std::string& region) {
  return "#!/bin/bash\n"
         "# OpenStack credentials of a Zelt public cloud user. Source this file:\n"
         "#   . ./openrc.sh\n"
         "export OS_AUTH_URL=https://auth.cloud.zelt.com/v3/\n"
         "export OS_IDENTITY_API_VERSION=3\n"
         "export OS_USER_DOMAIN_NAME=${OS_USER_DOMAIN_NAME:-\"Default\"}\n"
         "export OS_PROJECT_DOMAIN_NAME=${OS_PROJECT_DOMAIN_NAME:-\"Default\"}\n"
         "export OS_TENANT_ID=" + project.tenant_id + "\n"
         "export OS_TENANT_NAME=\"" + project.tenant_name + "\"\n"
         "export OS_USERNAME=\"" + user.value("username", "") + "\"\n"
         "echo \"Please enter your OpenStack Password: \"\n"
         "read -sr OS_PASSWORD_INPUT\n"
         "export OS_PASSWORD=$OS_PASSWORD_INPUT\n"
         "export OS_REGION_NAME=\"" + region + "\"\n";
}

SimResponse GetCloudProjects(World& world, SimRequest&) { return JsonReply(Keys(world.projects)); }

SimResponse GetCloudProject(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  // A refusal has to be returned before project is dereferenced; the handlers below follow the
  // same pattern for projects and users.
  if (!project.ok()) return project.refusal();
  return JsonReply(Json{{"project_id", req.Param("serviceName")},
                        {"projectName", req.Param("serviceName")},
                        {"status", "ok"}});
}

SimResponse GetCloudRegions(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Json names = Json::array();
  // A region stored without a name is listed as an empty string.
  for (const Json& region : project->regions) names.push_back(region.value("name", ""));
  return JsonReply(names);
}

SimResponse GetCloudRegion(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  for (const Json& region : project->regions) {
    if (region.value("name", "") == req.Param("regionName")) return JsonReply(region);
  }
  return NotFound("region " + req.Param("regionName"));
}

SimResponse GetCloudUsers(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Json list = Json::array();
  // Listing does not poll, so a deleted user stays in the list as deleting, however often it is
  // read, until polls through GetCloudUser remove it.
  for (const auto& [id, user] : project->users) list.push_back(user.body);
  return JsonReply(list);
}

SimResponse PostCloudUser(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  // A POST without a body is accepted and gives a user with an empty description.
  BodyReader in(req.body, /*body_required=*/false);
  auto service_name = in.String("serviceName");
  auto description = in.String("description");
  // The body may repeat the project name, but only the one in the path selects the project.
  if (in.ok() && service_name && *service_name != req.Param("serviceName")) {
    in.Fail("Invalid parameter serviceName: does not match the project of the path");
  }
  if (!in.ok()) return in.error();
  CloudUser user;
  // The user starts in the first stage that Stages yields and settles in ok. With ends_gone false
  // it stays there until DeleteCloudUser replaces the lifecycle.
  user.life = Lifecycle(world.Stages({"creating"}, "ok"), /*ends_gone=*/false);
  // The same id is the map key and the body's id field. GetCloudUser takes it from the body to
  // poll by key, so the two must stay equal.
  int64_t id = world.NextId();
  user.body = {{"id", id},
               {"username", "user-" + RandomAlnum(12)},
               {"status", user.life.state()},
               {"description", description.value_or("")},
               {"password", nullptr},
               {"creationDate", Rfc3339(HostNow())},
               {"roles", Json::array()}};
  // The answer is a separate copy, so the password set on it does not reach the stored body, which
  // keeps null. The copy also has to be taken before user is moved into the map.
  Json answer = user.body;
  // The password is only ever shown in this answer.
  answer["password"] = RandomAlnum(32);
  project->users[id] = std::move(user);
  return JsonReply(answer);
}

SimResponse GetCloudUser(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Found<CloudUser> user = FindUser(*project, req);
  if (!user.ok()) return user.refusal();
  // On false the entry has already been erased, so the 404 is built from the path parameter and
  // not from user.
  if (!PollUser(*project, user->body["id"].get<int64_t>(), req)) {
    return NotFound("user " + req.Param("userId"));
  }
  return JsonReply(user->body);
}

SimResponse DeleteCloudUser(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Found<CloudUser> user = FindUser(*project, req);
  if (!user.ok()) return user.refusal();
  // Asked again while it goes: the deletion under way goes on.
  if (user->deleting) return JsonReply(nullptr);
  user->deleting = true;
  // Deletion only swaps the lifecycle; the entry itself goes when PollUser finds the new one
  // finished. settings.polls sets how long the deleting stage lasts.
  user->life = Lifecycle({{"deleting", world.settings.polls}}, /*ends_gone=*/true);
  // Written at once so that the user list shows the deletion before any poll has taken place.
  user->body["status"] = "deleting";
  return JsonReply(nullptr);
}

SimResponse GetCloudUserOpenrc(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Found<CloudUser> user = FindUser(*project, req);
  if (!user.ok()) return user.refusal();
  // Missing and empty region parameters get the same refusal, since the script needs a value for
  // OS_REGION_NAME.
  auto region = req.QueryParam("region");
  if (!region || region->empty()) return ErrorReply(400, "Missing parameter region");
  return JsonReply(Json{{"content", OpenrcScript(*project, user->body, *region)}});
}

}  // namespace

// Sits outside the unnamed namespace because the private network handlers resolve their project
// through it too.
Found<CloudProject> FindCloudProject(World& world, const SimRequest& req) {
  return FindService(world.projects, req, "serviceName");
}

// The span points at a constexpr array with static storage, so it stays valid for the whole run.
std::span<const ApiRoute> CloudRoutes() { return kRoutes; }

}  // namespace zeltsim
