// Public cloud private networks and their subnets. Networks go BUILDING
// then ACTIVE and, once deleted, DELETING then gone.
#include <optional>
#include <string>
#include <vector>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/cloud.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/netaddr.h"

namespace zeltsim {
namespace {

using K = FieldKind;

// Declared here so that the table can name them.
ApiHandler GetPrivateNetworks, PostPrivateNetwork, GetPrivateNetwork, PutPrivateNetwork,
    DeletePrivateNetwork, GetPrivateNetworkSubnets, PostPrivateNetworkSubnet,
    DeletePrivateNetworkSubnet;

// The names in braces are the keys the handlers pass to req.Param, so both must change together.
// Only GET on a single network advances its lifecycle; listing, renaming and the subnet calls do
// not poll.
constexpr ApiRoute kRoutes[] = {
    {"GET", "/cloud/project/{serviceName}/network/private", GetPrivateNetworks},
    {"POST", "/cloud/project/{serviceName}/network/private", PostPrivateNetwork},
    {"GET", "/cloud/project/{serviceName}/network/private/{networkId}", GetPrivateNetwork},
    {"PUT", "/cloud/project/{serviceName}/network/private/{networkId}", PutPrivateNetwork},
    {"DELETE", "/cloud/project/{serviceName}/network/private/{networkId}", DeletePrivateNetwork},
    {"GET", "/cloud/project/{serviceName}/network/private/{networkId}/subnet",
     GetPrivateNetworkSubnets},
    {"POST", "/cloud/project/{serviceName}/network/private/{networkId}/subnet",
     PostPrivateNetworkSubnet},
    {"DELETE", "/cloud/project/{serviceName}/network/private/{networkId}/subnet/{subnetId}",
     DeletePrivateNetworkSubnet},
};

// The true marks a required field. PostPrivateNetwork copies name without looking whether it is
// there, while vlanId and regions have fallbacks.
const std::vector<FieldSpec> kNetworkFields = {
    {"serviceName", K::kString},
    {"vlanId", K::kInt},
    {"name", K::kString, true},
    {"regions", K::kStringList},
};

// The four required fields are read later with no presence check, by PoolRefusal and by the
// handler, so dropping a true here would need such checks there.
const std::vector<FieldSpec> kSubnetFields = {
    {"serviceName", K::kString}, {"networkId", K::kString}, {"dhcp", K::kBool},
    {"noGateway", K::kBool},     {"start", K::kString, true}, {"end", K::kString, true},
    {"network", K::kString, true}, {"region", K::kString, true},
};

// A field read with ReadFields, or the fallback when absent or null.
template <typename T>
T FieldOr(const Json& fields, const char* key, T fallback) {
  // Null has to be caught before get, which cannot turn it into a number or a boolean: a body with
  // dhcp set to null gives false, just like one without dhcp. T comes from the fallback, which is
  // why vlanId passes int64_t{0} and not a plain 0.
  auto it = fields.find(key);
  return it == fields.end() || it->is_null() ? fallback : it->get<T>();
}

bool HasRegion(const CloudProject& project, const std::string& name) {
  for (const Json& region : project.regions) {
    if (region.value("name", "") == name) return true;
  }
  return false;
}

// The network the path names, not polled.
Found<Network> FindNetwork(CloudProject& project, const SimRequest& req) {
  // The id is matched as text, in the full form PostPrivateNetwork builds, such as pn-12_42.
  auto it = project.networks.find(req.Param("networkId"));
  if (it == project.networks.end()) return NotFound("network " + req.Param("networkId"));
  return it->second;
}

// One poll of a network; false once it is gone (and then forgotten).
bool PollNetwork(CloudProject& project, const std::string& id, const SimRequest& req) {
  // at() throws for an unknown id, so FindNetwork has to succeed first. Once the entry is erased
  // below, references to the network or its body must not be used.
  Network& network = project.networks.at(id);
  std::optional<std::string> state = network.life.Poll(req.StuckState());
  if (!state) {
    project.networks.erase(id);
    return false;
  }
  network.body["status"] = *state;
  // The regions of a network have no lifecycle of their own; each one repeats the status of the
  // network.
  for (Json& region : network.body["regions"]) region["status"] = *state;
  return true;
}

// The regions a network body asks for, checked; no list means every
// region of the project.
std::vector<std::string> ReadNetworkRegions(BodyReader& in, const CloudProject& project,
                                            const Json& fields) {
  std::vector<std::string> regions;
  // Only a real list is walked. An absent or null field leaves the vector empty and so selects
  // every region.
  if (in.ok() && fields.contains("regions") && fields["regions"].is_array()) {
    for (const Json& r : fields["regions"]) {
      if (!HasRegion(project, r.get<std::string>())) {
        // Fail does not end the loop. The result is usable only if in.ok() still holds, which
        // PostPrivateNetwork tests right after the call.
        in.Fail("Invalid parameter regions: unknown region " + r.get<std::string>());
      }
      regions.push_back(r.get<std::string>());
    }
  }
  // An empty list counts as no list: in a project with regions R1 and R2, both [] and a missing
  // field give R1 and R2, while ["R1"] gives R1 alone.
  if (regions.empty()) {
    for (const Json& region : project.regions) regions.push_back(region.value("name", ""));
  }
  return regions;
}

// A subnet's address pool: start and end addresses of `range`, start not
// after end; or the refusal.
std::optional<SimResponse> PoolRefusal(const Json& fields, const IpBlockRange& range,
                                       IpAddress pool[2]) {
  // Start is checked before end, so if both are bad the client hears about start. Each slot of
  // pool is filled only after its address passed; after a refusal the array may be half filled and
  // must not be read.
  for (int i = 0; i < 2; ++i) {
    const char* key = i == 0 ? "start" : "end";
    std::optional<IpAddress> ip = ParseIp(fields[key].get<std::string>());
    if (!ip || !range.Contains(*ip)) {
      return ErrorReply(400, std::string("Invalid parameter ") + key + ": not an address of " +
                                 fields["network"].get<std::string>());
    }
    pool[i] = *ip;
  }
  if (pool[0].bytes > pool[1].bytes) return ErrorReply(400, "Invalid parameter end: before start");
  return std::nullopt;
}

SimResponse GetPrivateNetworks(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Json list = Json::array();
  // Bodies are listed with the status of their last poll, so reading the list neither makes a
  // network ACTIVE nor lets a deleted one disappear.
  for (const auto& [id, network] : project->networks) list.push_back(network.body);
  return JsonReply(list);
}

SimResponse PostPrivateNetwork(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  BodyReader in(req.body);
  Json fields = ReadFields(in, kNetworkFields);
  // The is_string test lets a null serviceName pass as if it were absent.
  if (in.ok() && fields.contains("serviceName") && fields["serviceName"].is_string() &&
      fields["serviceName"] != req.Param("serviceName")) {
    in.Fail("Invalid parameter serviceName: does not match the project of the path");
  }
  // A request without vlanId gets VLAN 0, which then also shows in the network's id.
  int64_t vlan = FieldOr(fields, "vlanId", int64_t{0});
  // Both limits are allowed: 0 and 4000 pass, -1 and 4001 fail.
  if (in.ok() && (vlan < 0 || vlan > 4000)) in.Fail("Invalid parameter vlanId: 0..4000");
  std::vector<std::string> regions = ReadNetworkRegions(in, *project, fields);
  // This one test covers the field types, serviceName, vlanId and the regions; nothing has been
  // stored before it.
  if (!in.ok()) return in.error();
  Network network;
  network.life = Lifecycle(world.Stages({"BUILDING"}, "ACTIVE"), /*ends_gone=*/false);
  // With a next id of 12 and VLAN 42 this gives pn-12_42. The text is both the map key and the id
  // the client sees, so later paths find the network by it.
  std::string id = "pn-" + std::to_string(world.NextId()) + "_" + std::to_string(vlan);
  Json region_list = Json::array();
  for (const std::string& r : regions) {
    // The key region is what PostPrivateNetworkSubnet compares with, and status is what
    // PollNetwork rewrites, so both names are relied on elsewhere.
    region_list.push_back(Json{{"region", r}, {"status", network.life.state()}});
  }
  network.body = {{"id", id},       {"name", fields["name"]},
                  {"vlanId", vlan}, {"type", "private"},
                  {"status", network.life.state()}, {"regions", region_list}};
  // Copied before the move below takes the body out of network.
  Json answer = network.body;
  project->networks[id] = std::move(network);
  return JsonReply(answer);
}

SimResponse GetPrivateNetwork(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Found<Network> network = FindNetwork(*project, req);
  if (!network.ok()) return network.refusal();
  // False means PollNetwork has just erased the entry, so the answer is built from the path
  // parameter alone.
  if (!PollNetwork(*project, req.Param("networkId"), req)) {
    return NotFound("network " + req.Param("networkId"));
  }
  return JsonReply(network->body);
}

// Only the name of a network changes.
SimResponse PutPrivateNetwork(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Found<Network> network = FindNetwork(*project, req);
  if (!network.ok()) return network.refusal();
  BodyReader in(req.body);
  auto name = in.String("name", true);
  if (!in.ok()) return in.error();
  // name was read as required, so past the in.ok() test it holds a value and can be dereferenced.
  network->body["name"] = *name;
  return JsonReply(nullptr);
}

// Deleting a network deletes its subnets.
SimResponse DeletePrivateNetwork(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Found<Network> network = FindNetwork(*project, req);
  if (!network.ok()) return network.refusal();
  // Asked again while it goes: the deletion under way goes on.
  if (network->deleting) return JsonReply(nullptr);
  network->deleting = true;
  // The subnets go at once, while the network stays visible as DELETING until polls remove it; its
  // subnet list is empty in the meantime.
  network->subnets.clear();
  // Replaces the old lifecycle whatever its stage, so a network still BUILDING can be deleted as
  // well.
  network->life = Lifecycle({{"DELETING", world.settings.polls}}, /*ends_gone=*/true);
  network->body["status"] = "DELETING";
  return JsonReply(nullptr);
}

SimResponse GetPrivateNetworkSubnets(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Found<Network> network = FindNetwork(*project, req);
  if (!network.ok()) return network.refusal();
  Json list = Json::array();
  // Subnets are stored as finished JSON with no lifecycle, so there is nothing to poll here.
  for (const auto& [id, subnet] : network->subnets) list.push_back(subnet);
  return JsonReply(list);
}

SimResponse PostPrivateNetworkSubnet(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Found<Network> network = FindNetwork(*project, req);
  if (!network.ok()) return network.refusal();
  BodyReader in(req.body);
  Json f = ReadFields(in, kSubnetFields);
  if (!in.ok()) return in.error();
  // The status tested is the one in the body, which moves on only when GetPrivateNetwork polls. A
  // client therefore has to read the network until it shows ACTIVE before it can add a subnet.
  if (network->deleting || network->body["status"] != "ACTIVE") {
    return ErrorReply(400, "The network " + req.Param("networkId") + " is not ready (status " +
                               network->body["status"].get<std::string>() + ")");
  }
  auto range = ParseBlock(f["network"].get<std::string>());
  if (!range) return ErrorReply(400, "Invalid parameter network: not a CIDR block");
  IpAddress pool[2];
  // Needs the parsed block, so it comes after the range test; from here on both pool entries are
  // filled.
  if (auto refusal = PoolRefusal(f, *range, pool)) return *refusal;
  bool in_network = false;
  // The region must be one the network was created in; being a region of the project is not
  // enough.
  for (const Json& r : network->body["regions"]) in_network |= r["region"] == f["region"];
  if (!in_network) {
    return ErrorReply(400, "Invalid parameter region: the network is not in " +
                               f["region"].get<std::string>());
  }
  bool dhcp = FieldOr(f, "dhcp", false);
  bool no_gateway = FieldOr(f, "noGateway", false);
  std::string id = "subnet-" + std::to_string(world.NextId());
  Json subnet = {{"id", id},
                 {"gatewayIp", no_gateway ? Json(nullptr) : Json(range->Offset(1).Canonical())},
                 {"cidr", range->Canonical()},
                 {"ipPools", Json::array({Json{{"network", range->Canonical()},
                                               {"region", f["region"]},
                                               {"dhcp", dhcp},
                                               {"start", pool[0].Canonical()},
                                               {"end", pool[1].Canonical()}}})}};
  network->subnets[id] = subnet;
  return JsonReply(subnet);
}

SimResponse DeletePrivateNetworkSubnet(World& world, SimRequest& req) {
  Found<CloudProject> project = FindCloudProject(world, req);
  if (!project.ok()) return project.refusal();
  Found<Network> network = FindNetwork(*project, req);
  if (!network.ok()) return network.refusal();
  // erase returns how many entries it removed, so an unknown id and a second delete of the same
  // subnet both give the 404.
  if (network->subnets.erase(req.Param("subnetId")) == 0) {
    return NotFound("subnet " + req.Param("subnetId"));
  }
  return JsonReply(nullptr);
}

}  // namespace

std::span<const ApiRoute> CloudNetworkRoutes() { return kRoutes; }

}  // namespace zeltsim
