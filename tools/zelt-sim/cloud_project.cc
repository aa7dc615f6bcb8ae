// "/cloud/project/{project}...": regions, private networks with their
// subnets, and users with their OpenStack credentials script. Networks go
// BUILDING then ACTIVE and, once deleted, DELETING then gone; users go
// creating then ok and deleting then gone.
#include "zelt-sim/api_routes.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/lookup.h"
#include "zelt-sim/netaddr.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

using K = FieldKind;

// A field read with ReadFields, or the fallback when absent or null.
template <typename T>
T FieldOr(const Json& fields, const char* key, T fallback) {
  // One lookup serves both tests, and null is treated as absent because get cannot convert it to a
  // number or a boolean. The type of the fallback decides what is read, hence int64_t{0} for
  // vlanId.
  auto it = fields.find(key);
  return it == fields.end() || it->is_null() ? fallback : it->get<T>();
}

bool HasRegion(const CloudProject& project, const std::string& name) {
  // Region entries are JSON objects, so the name is compared through value(); an entry without a
  // name counts as an empty one and does not throw.
  for (const Json& region : project.regions) {
    if (region.value("name", "") == name) return true;
  }
  return false;
}

// One poll of a network; false once it is gone (and then forgotten).
bool PollNetwork(CloudProject& project, const std::string& id, const SimRequest& req) {
  // The caller must know that the id exists, as at() throws otherwise. Pointers obtained from
  // NETWORK_OR_RETURN dangle once the erase below has run.
  Network& network = project.networks.at(id);
  std::optional<std::string> state = network.life.Poll(req.StuckState());
  if (!state) {
    project.networks.erase(id);
    return false;
  }
  network.body["status"] = *state;
  // Keeps the status shown for each region equal to that of the network, which is the only one
  // with a lifecycle.
  for (Json& region : network.body["regions"]) region["status"] = *state;
  return true;
}

// False means the user's lifecycle has ended and the entry is erased, so a pointer to it must not
// be used afterwards. Otherwise the new status is written into the body, which is what the
// handlers send.
bool PollUser(CloudProject& project, int64_t id, const SimRequest& req) {
  CloudUser& user = project.users.at(id);
  std::optional<std::string> state = user.life.Poll(req.StuckState());
  if (!state) {
    project.users.erase(id);
    return false;
  }
  user.body["status"] = *state;
  return true;
}

// The password is left for the shell to ask for: read -s hides the typing and -r keeps backslashes
// as they are. Domain names already set in the shell win over Default.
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

// Has to be used in a function with world in scope and a response as its return type, since the
// macro can return from it.
#define PROJECT_OR_RETURN(var) ZELTSIM_SERVICE_OR_RETURN(var, world.projects, "project")

// The network named by the path (not polled); 404 when unknown.
#define NETWORK_OR_RETURN(project, var)                                   \
  auto var##_it = project->networks.find(req.Param("network"));           \
  if (var##_it == project->networks.end()) {                              \
    return NotFound("network " + req.Param("network"));                   \
  }                                                                       \
  Network* var = &var##_it->second

}  // namespace

// Each handler is a lambda that holds world by reference, so world must outlive the router. Every
// request looks up its project, network or user afresh, and no handler keeps a pointer between
// calls. Only the GETs of a single network and of a single user poll a lifecycle.
void RegisterCloudProjectRoutes(Router& router, World& world) {
  router.Add("GET", "/cloud/project", [&world](SimRequest&) { return JsonReply(Keys(world.projects)); });

  router.Add("GET", "/cloud/project/{project}", [&world](SimRequest& req) {
    // Returns from the lambda when the project is unknown; past this line project can be
    // dereferenced.
    PROJECT_OR_RETURN(project);
    return JsonReply(Json{{"project_id", req.Param("project")},
                          {"projectName", req.Param("project")},
                          {"status", "ok"}});
  });

  // Regions.
  router.Add("GET", "/cloud/project/{project}/region", [&world](SimRequest& req) {
    // Answers with names only; the full entry of a region comes from the route below.
    PROJECT_OR_RETURN(project);
    Json names = Json::array();
    for (const Json& region : project->regions) names.push_back(region.value("name", ""));
    return JsonReply(names);
  });

  router.Add("GET", "/cloud/project/{project}/region/{region}", [&world](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    for (const Json& region : project->regions) {
      // The first region with the wanted name is returned whole, just as it is stored in the
      // project.
      if (region.value("name", "") == req.Param("region")) return JsonReply(region);
    }
    return NotFound("region " + req.Param("region"));
  });

  // Private networks.
  const std::string networks = "/cloud/project/{project}/network/private";
  // networks is used only to build the path strings during registration; no lambda captures it, so
  // it may go out of scope afterwards.
  router.Add("GET", networks, [&world](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    Json list = Json::array();
    // No poll takes place here, so the listed status is the one left by the last single GET or by
    // a deletion.
    for (const auto& [id, network] : project->networks) list.push_back(network.body);
    return JsonReply(list);
  });

  router.Add("POST", networks, [&world](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    BodyReader in(req.body);
    // A trailing true marks a field as required, so only name must be given. The code below takes
    // fields["name"] as present, and supplies defaults for the VLAN and the regions.
    Json fields = ReadFields(in, {{"serviceName", K::kString},
                                  {"vlanId", K::kInt},
                                  {"name", K::kString, true},
                                  {"regions", K::kStringList}});
    // A serviceName in the body is optional and may be null, but a text that differs from the path
    // is refused.
    if (in.ok() && fields.contains("serviceName") && fields["serviceName"].is_string() &&
        fields["serviceName"] != req.Param("project")) {
      in.Fail("Invalid parameter serviceName: does not match the project of the path");
    }
    // Falls back to 0 when the body has no vlanId. The next line accepts 0 to 4000 inclusive, so
    // the fallback passes.
    int64_t vlan = FieldOr(fields, "vlanId", int64_t{0});
    if (in.ok() && (vlan < 0 || vlan > 4000)) in.Fail("Invalid parameter vlanId: 0..4000");
    std::vector<std::string> regions;
    if (in.ok() && fields.contains("regions") && fields["regions"].is_array()) {
      // An unknown region is recorded as a failure but does not stop the loop; the in.ok() test
      // after it discards the list.
      for (const Json& r : fields["regions"]) {
        if (!HasRegion(*project, r.get<std::string>())) {
          in.Fail("Invalid parameter regions: unknown region " + r.get<std::string>());
        }
        regions.push_back(r.get<std::string>());
      }
    }
    // The last exit before anything is created, so a refused request uses up no id and leaves the
    // project unchanged.
    if (!in.ok()) return in.error();
    // No region list means every region of the project.
    if (regions.empty()) {
      for (const Json& region : project->regions) regions.push_back(region.value("name", ""));
    }
    Network network;
    // The lifecycle ends in ACTIVE and stays there, as ends_gone is false; only the DELETE handler
    // swaps in one that ends with removal.
    network.life = Lifecycle(world.Stages({"BUILDING"}, "ACTIVE"), /*ends_gone=*/false);
    // A next id of 7 with VLAN 100 gives pn-7_100. This is the map key as well as the id in the
    // body, so the client can put it straight into a path.
    std::string id = "pn-" + std::to_string(world.NextId()) + "_" + std::to_string(vlan);
    Json region_list = Json::array();
    for (const std::string& r : regions) {
      // Every region starts with the same status as the network, read from the lifecycle without
      // polling it.
      region_list.push_back(Json{{"region", r}, {"status", network.life.state()}});
    }
    network.body = {{"id", id},       {"name", fields["name"]},
                    {"vlanId", vlan}, {"type", "private"},
                    {"status", network.life.state()}, {"regions", region_list}};
    // The copy is taken first because the next line moves network, body included, into the map.
    Json answer = network.body;
    project->networks[id] = std::move(network);
    return JsonReply(answer);
  });

  router.Add("GET", networks + "/{network}", [&world](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    // The macro declares network_it and the pointer network in this scope, so it cannot be used
    // twice here with the same name. The pointer leads to the entry in the map, and changes
    // through it are stored at once.
    NETWORK_OR_RETURN(project, network);
    // After a false result network points at an erased entry, which is why the 404 uses only the
    // path parameter.
    if (!PollNetwork(*project, req.Param("network"), req)) {
      return NotFound("network " + req.Param("network"));
    }
    return JsonReply(network->body);
  });

  router.Add("PUT", networks + "/{network}", [&world](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    NETWORK_OR_RETURN(project, network);
    BodyReader in(req.body);
    // The true makes name required, so it holds a value once in.ok() has passed. Nothing else in
    // the body is read.
    auto name = in.String("name", true);
    if (!in.ok()) return in.error();
    network->body["name"] = *name;
    return JsonReply(nullptr);
  });

  router.Add("DELETE", networks + "/{network}", [&world](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    NETWORK_OR_RETURN(project, network);
    // Asked again while it goes: the deletion under way goes on.
    if (network->deleting) return JsonReply(nullptr);
    // The flag makes a repeated DELETE succeed without starting the DELETING stage over again.
    network->deleting = true;
    // Subnets vanish right away, although the network itself can still be read until its last
    // poll.
    network->subnets.clear();
    network->life = Lifecycle({{"DELETING", world.settings.polls}}, /*ends_gone=*/true);
    // The body is set by hand because lists and the subnet checks read it without polling.
    network->body["status"] = "DELETING";
    return JsonReply(nullptr);
  });

  // Subnets of a private network.
  router.Add("GET", networks + "/{network}/subnet", [&world](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    NETWORK_OR_RETURN(project, network);
    Json list = Json::array();
    // Each subnet is stored as the JSON that was returned when it was created, so it can be listed
    // unchanged.
    for (const auto& [id, subnet] : network->subnets) list.push_back(subnet);
    return JsonReply(list);
  });

  router.Add("POST", networks + "/{network}/subnet", [&world](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    NETWORK_OR_RETURN(project, network);
    BodyReader in(req.body);
    // start, end, network and region are required, and the code below converts them to text
    // without looking whether they are there. The optional dhcp and noGateway go through FieldOr
    // instead.
    Json f = ReadFields(in, {{"serviceName", K::kString},
                             {"networkId", K::kString},
                             {"dhcp", K::kBool},
                             {"noGateway", K::kBool},
                             {"start", K::kString, true},
                             {"end", K::kString, true},
                             {"network", K::kString, true},
                             {"region", K::kString, true}});
    if (!in.ok()) return in.error();
    // Only polls change BUILDING to ACTIVE, so a client has to GET the network until it is ready.
    // Refused requests here do not advance the lifecycle.
    if (network->deleting || network->body["status"] != "ACTIVE") {
      return ErrorReply(400, "The network " + req.Param("network") + " is not ready (status " +
                                 network->body["status"].get<std::string>() + ")");
    }
    // Parsed before the pool, because start and end are tested against this block.
    auto range = ParseBlock(f["network"].get<std::string>());
    if (!range) return ErrorReply(400, "Invalid parameter network: not a CIDR block");
    std::optional<IpAddress> pool[2];
    for (int i = 0; i < 2; ++i) {
      const char* key = i == 0 ? "start" : "end";
      pool[i] = ParseIp(f[key].get<std::string>());
      // The test for a value comes first, as an address that did not parse cannot be dereferenced.
      // The loop goes on only with valid entries, so after it both can be used without another
      // check.
      if (!pool[i] || !range->Contains(*pool[i])) {
        return ErrorReply(400, std::string("Invalid parameter ") + key + ": not an address of " +
                                   f["network"].get<std::string>());
      }
    }
    if (pool[0]->bytes > pool[1]->bytes) {
      return ErrorReply(400, "Invalid parameter end: before start");
    }
    bool in_network = false;
    // Compares with the regions the network itself was created in, which can be fewer than those
    // of the project.
    for (const Json& r : network->body["regions"]) in_network |= r["region"] == f["region"];
    if (!in_network) {
      return ErrorReply(400, "Invalid parameter region: the network is not in " +
                                 f["region"].get<std::string>());
    }
    bool dhcp = FieldOr(f, "dhcp", false);
    bool no_gateway = FieldOr(f, "noGateway", false);
    // The id is drawn after all the checks, so a refused subnet does not use one up.
    std::string id = "subnet-" + std::to_string(world.NextId());
    Json subnet = {{"id", id},
                   {"gatewayIp", no_gateway ? Json(nullptr) : Json(range->Offset(1).Canonical())},
                   {"cidr", range->Canonical()},
                   {"ipPools", Json::array({Json{{"network", range->Canonical()},
                                                 {"region", f["region"]},
                                                 {"dhcp", dhcp},
                                                 {"start", pool[0]->Canonical()},
                                                 {"end", pool[1]->Canonical()}}})}};
    // Stores a copy and leaves subnet intact for the answer on the next line.
    network->subnets[id] = subnet;
    return JsonReply(subnet);
  });

  router.Add("DELETE", networks + "/{network}/subnet/{subnet}", [&world](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    NETWORK_OR_RETURN(project, network);
    // A count of zero means there was no such subnet. On a network being deleted the result is
    // also a 404, since its subnets were cleared at the start.
    if (network->subnets.erase(req.Param("subnet")) == 0) {
      return NotFound("subnet " + req.Param("subnet"));
    }
    return JsonReply(nullptr);
  });

  // Users.
  router.Add("GET", "/cloud/project/{project}/user", [&world](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    Json list = Json::array();
    // Deleted users still appear here until single GETs have polled them to their end.
    for (const auto& [id, user] : project->users) list.push_back(user.body);
    return JsonReply(list);
  });

  router.Add("POST", "/cloud/project/{project}/user", [&world](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    // The body may be left out altogether; the user then has an empty description.
    BodyReader in(req.body, /*body_required=*/false);
    auto service_name = in.String("serviceName");
    auto description = in.String("description");
    if (in.ok() && service_name && *service_name != req.Param("project")) {
      in.Fail("Invalid parameter serviceName: does not match the project of the path");
    }
    if (!in.ok()) return in.error();
    CloudUser user;
    // Starts the stages from creating to ok. The status in the body below is read from this
    // lifecycle, so it has to be set first.
    user.life = Lifecycle(world.Stages({"creating"}, "ok"), /*ends_gone=*/false);
    // Used as the map key and as the body's id. The GET handler polls with the id from the body,
    // so they must agree.
    int64_t id = world.NextId();
    user.body = {{"id", id},
                 {"username", "user-" + RandomAlnum(12)},
                 {"status", user.life.state()},
                 {"description", description.value_or("")},
                 {"password", nullptr},
                 {"creationDate", Rfc3339(HostNow())},
                 {"roles", Json::array()}};
    // A separate copy lets the password go into the answer while the stored body keeps null. It
    // must be made before user is moved.
    Json answer = user.body;
    // The password is only ever shown in this answer.
    answer["password"] = RandomAlnum(32);
    project->users[id] = std::move(user);
    return JsonReply(answer);
  });

  // Gives null when no user matches; the refusal that FindNumbered writes is dropped, and each
  // handler builds its own 404. The handlers capture this lambda by value because they outlive the
  // function it is declared in.
  auto find_user = [](CloudProject& project, const SimRequest& req) -> CloudUser* {
    SimResponse unused;
    return FindNumbered(project.users, req, "user", "user", &unused);
  };

  router.Add("GET", "/cloud/project/{project}/user/{user}", [&world, find_user](SimRequest& req) {
    PROJECT_OR_RETURN(project);
    CloudUser* user = find_user(*project, req);
    // The null test comes first, as the id is read through the pointer. A user whose lifecycle
    // ends with this very poll gets the same 404 as one that never existed.
    if (user == nullptr || !PollUser(*project, user->body["id"].get<int64_t>(), req)) {
      return NotFound("user " + req.Param("user"));
    }
    return JsonReply(user->body);
  });

  router.Add("DELETE", "/cloud/project/{project}/user/{user}",
             [&world, find_user](SimRequest& req) {
               PROJECT_OR_RETURN(project);
               CloudUser* user = find_user(*project, req);
               if (user == nullptr) return NotFound("user " + req.Param("user"));
               // Asked again while it goes: the deletion under way goes on.
               if (user->deleting) return JsonReply(nullptr);
               user->deleting = true;
               // The entry stays in the map and is erased by PollUser when this lifecycle is over;
               // settings.polls sets the length of the deleting stage.
               user->life = Lifecycle({{"deleting", world.settings.polls}}, /*ends_gone=*/true);
               user->body["status"] = "deleting";
               return JsonReply(nullptr);
             });

  router.Add("GET", "/cloud/project/{project}/user/{user}/openrc",
             [&world, find_user](SimRequest& req) {
               PROJECT_OR_RETURN(project);
               CloudUser* user = find_user(*project, req);
               if (user == nullptr) return NotFound("user " + req.Param("user"));
               auto region = req.QueryParam("region");
               // An empty region is refused like a missing one, because the script exports it as
               // OS_REGION_NAME.
               if (!region || region->empty()) return ErrorReply(400, "Missing parameter region");
               return JsonReply(Json{{"content", OpenrcScript(*project, user->body, *region)}});
             });
}

}  // namespace zeltsim
