// zelt_cloud_network_private_subnet: a subnet of a private network, with its
// address pool in one region. There is no update: every change replaces the
// subnet. The import id is "PROJECT/NETWORK/SUBNET".
#include <any>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "apiclient/error.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "zelt/call_outcome.h"
#include "zelt/cloud/cloud_object.h"
#include "zelt/cloud/records.h"
#include "zelt/config.h"
#include "zelt/helpers.h"
#include "zelt/import_id.h"
#include "zelt/ip_address.h"
#include "zelt/listing.h"
#include "zelt/path.h"

namespace zelt {
namespace {

using apiclient::record::Text;
using framework::Attribute;
using framework::ResourceData;
using framework::Value;

constexpr std::string_view kSubnetsPath = "/cloud/project/%s/network/private/%s/subnet";

// Set by the read only; the API computes them.
Attribute ComputedString(std::string description) {
  return Attribute::String().Computed().Description(std::move(description));
}

base::Status ValidateSubnetAddress(const Value& value,
                                                               const std::string& key) {
  if (ParseIpAddress(value.as_string())) return {};
  return base::Status::Error(base::Format("%q must be a valid IP", {key}));
}

base::Status ValidateSubnetNetwork(const Value& value,
                                                                    const std::string& key) {
  if (ParseIpBlock(value.as_string())) return {};
  // The parse error as the API's own clients print it.
  const std::string parse_error = base::TypedLiteral("net.ParseError", /*reference=*/true)
                                      .Field("Type", "CIDR address")
                                      .Field("Text", value.as_string())
                                      .str();
  return base::Status::Error(
      base::Format("%q is not a valid network value: %s", {key, parse_error}));
}

base::Status CreateCloudNetworkPrivateSubnet(ResourceData& data,
                                                           const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  CloudNetworkPrivateSubnetCreateBody params;
  params.ProjectId = data.GetString("project_id");
  params.NetworkId = data.GetString("network_id");
  params.Dhcp = data.GetBool("dhcp");
  params.NoGateway = data.GetBool("no_gateway");
  params.Start = data.GetString("start");
  params.End = data.GetString("end");
  params.Network = data.GetString("network");
  params.Region = data.GetString("region");
  framework::Log(
      base::Format("[DEBUG] Will create public cloud private network subnet: %s", {Text(params)}));

  const std::string path = ApiPath(kSubnetsPath, {params.ProjectId, params.NetworkId});
  CloudNetworkPrivateSubnet subnet;
  base::Status posted = PostNewObject(
      **client, {.path = path,
                 .body = &params,
                 .answer = &subnet,
                 .answer_names_it = [&] { return NamesCloudObject(subnet.Id); },
                 .noun = "subnet",
                 .like = base::Format("region %q, network %q, start %q and end %q",
                                      {params.Region, params.Network, params.Start, params.End}),
                 .failed = [&](const base::Status& error) {
                   return base::Status::Error(base::Format("calling %s with params %s:\n\t %q",
                                                           {path, Text(params), error.message()}));
                 }});
  if (!posted.ok()) return posted;

  framework::Log(base::Format("[DEBUG] Created Private Network Subnet %s", {Text(subnet)}));
  data.SetId(subnet.Id);
  return {};
}

// The first subnet whose id is `id`, or nullptr.
const CloudNetworkPrivateSubnet* FindSubnet(
    const std::vector<CloudNetworkPrivateSubnet>& subnets, std::string_view id) {
  for (const CloudNetworkPrivateSubnet& subnet : subnets) {
    if (subnet.Id == id) return &subnet;
  }
  return nullptr;
}

// How the WARN line of a subnet gone names it.
std::string SubnetObject(const ResourceData& data) {
  return base::Format("Subnet %s of network %s of project %s",
                      {data.Id(), data.GetString("network_id"), data.GetString("project_id")});
}

// Sets `key` to the API's `answered` text unless the recorded one names the
// same thing (`same`) in another spelling: the API writes addresses and
// ranges its own way (10.0.0.0/24 for 10.0.0.5/24), which is no change.
void SetUnlessSame(ResourceData& data, const char* key, const std::string& answered,
                   bool (*same)(std::string_view, std::string_view)) {
  if (!same(data.GetString(key), answered)) data.SetString(key, answered);
}

// Copies the subnet with the id of `data` into it.
void CopyCloudNetworkPrivateSubnet(
    ResourceData& data, const std::vector<CloudNetworkPrivateSubnet>& subnets) {
  const CloudNetworkPrivateSubnet* subnet =
      FindSubnet(subnets, data.Id());
  if (subnet == nullptr) {
    // Not in its network's list: gone, so the host plans it anew.
    framework::Log(base::Format("[DEBUG] %s subnet not found", {data.Id()}));
    LogRemovedFromState(SubnetObject(data));
    data.SetId("");
    return;
  }

  data.SetString("gateway_ip", subnet->GatewayIp);
  data.SetString("cidr", subnet->Cidr);

  std::vector<Value> pools;
  for (const CloudNetworkPrivateSubnetPool& pool : subnet->IPPools) {
    pools.push_back(Value::Object({{"network", Value::String(pool.Network)},
                                   {"region", Value::String(pool.Region)},
                                   {"dhcp", Value::Bool(pool.Dhcp)},
                                   {"start", Value::String(pool.Start)},
                                   {"end", Value::String(pool.End)}}));
  }
  // The configured attributes come from the first pool; without one, what is
  // recorded stays.
  if (!subnet->IPPools.empty()) {
    const CloudNetworkPrivateSubnetPool& first = subnet->IPPools.front();
    SetUnlessSame(data, "network", first.Network, SameIpRange);
    data.SetString("region", first.Region);
    data.SetBool("dhcp", first.Dhcp);
    SetUnlessSame(data, "start", first.Start, SameIpAddress);
    SetUnlessSame(data, "end", first.End, SameIpAddress);
  }
  data.Set("ip_pools", Value::Set(std::move(pools)));
  data.SetBool("no_gateway", subnet->GatewayIp.empty());
  data.SetId(subnet->Id);
}

base::Status ReadCloudNetworkPrivateSubnet(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string project = data.GetString("project_id");
  const std::string network = data.GetString("network_id");
  framework::Log(base::Format(
      "[DEBUG] Will read public cloud private network subnet for project: %s, network: %s, id: %s",
      {project, network, data.Id()}));

  const std::string path = ApiPath(kSubnetsPath, {project, network});
  CloudNetworkPrivateSubnets subnets;
  base::Status got = (*client)->Get(path, &subnets);
  if (apiclient::HasAPICode(got, 404)) {
    // The network is gone, and its subnets with it.
    return CheckDeleted(data, got, path, SubnetObject(data));
  }
  if (got.ok() && !subnets) got = base::Status::Error("the answer holds no list of subnets");
  if (!got.ok()) {
    return base::Status::Error(base::Format("calling %s:\n\t %q", {path, got.message()}));
  }

  CopyCloudNetworkPrivateSubnet(data, *subnets);
  std::vector<std::string> texts;
  for (const CloudNetworkPrivateSubnet& subnet : *subnets) texts.push_back(Text(subnet));
  framework::Log(base::Format("[DEBUG] Read Public Cloud Private Network %v",
                              {base::FormatList(texts)}));
  return {};
}

base::Status DeleteCloudNetworkPrivateSubnet(ResourceData& data,
                                                           const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string project = data.GetString("project_id");
  const std::string network = data.GetString("network_id");
  const std::string id = data.Id();
  framework::Log(base::Format(
      "[DEBUG] Will delete public cloud private network subnet for project: %s, network: %s, id: %s",
      {project, network, id}));

  const std::string path =
      ApiPath("/cloud/project/%s/network/private/%s/subnet/%s", {project, network, id});
  base::Status deleted = (*client)->Delete(path, nullptr);
  if (!deleted.ok() && !apiclient::HasAPICode(deleted, 404)) {  // 404: already gone
    return base::Status::Error(base::Format("calling %s:\n\t %q", {path, deleted.message()}));
  }

  data.SetId("");
  framework::Log(base::Format("[DEBUG] Deleted Public Cloud %s Private Network %s Subnet %s",
                              {project, network, id}));
  return {};
}

}  // namespace

framework::ResourceType ResourceCloudNetworkPrivateSubnet() {
  framework::ResourceType type;
  type.description = "Manages a subnet of a public cloud private network: an address range in one of the network's regions.";
  type.schema = {
      {"project_id",
       CloudProjectIdAttribute("The id of the public cloud project that owns the network; "
                               "empty when neither given nor in the environment.",
                               Value::String(""))},
      {"network_id", Attribute::String().Required().ForceNew().Description(
                         "The id of the private network (the network's own id, without the "
                         "project).")},
      {"dhcp", Attribute::Bool().Optional().ForceNew().Default(Value::Bool(false)).Description(
                   "Whether the subnet hands out its addresses by DHCP.")},
      {"no_gateway",
       Attribute::Bool().Optional().ForceNew().Default(Value::Bool(false)).Description(
           "Whether the subnet has no gateway. The read sets it from the API's gateway "
           "address: true when there is none.")},
      {"start", Attribute::String()
                    .Required()
                    .ForceNew()
                    .Validate(ValidateSubnetAddress)
                    .Description("The first address of the subnet's address pool.")},
      {"end", Attribute::String()
                  .Required()
                  .ForceNew()
                  .Validate(ValidateSubnetAddress)
                  .Description("The last address of the subnet's address pool.")},
      {"network", Attribute::String()
                      .Required()
                      .ForceNew()
                      .Validate(ValidateSubnetNetwork)
                      .Description("The subnet's address range in CIDR notation, e.g. "
                                   "10.0.0.0/24.")},
      {"region", Attribute::String().Required().ForceNew().Description(
                     "The region of the subnet, one of the network's regions.")},
      {"gateway_ip", ComputedString("The subnet's gateway address; empty without a gateway.")},
      {"cidr", ComputedString("The subnet's address range as the API reports it.")},
      {"ip_pools",
       Attribute::SetOfBlocks({
                                  {"network", ComputedString("The pool's address range.")},
                                  {"region", ComputedString("The pool's region.")},
                                  {"dhcp", Attribute::Bool().Computed().Description(
                                               "Whether the pool hands out addresses by DHCP.")},
                                  {"start", ComputedString("The pool's first address.")},
                                  {"end", ComputedString("The pool's last address.")},
                              })
           .Computed()
           .Description("The subnet's address pools as the API reports them.")},
  };
  type.create = CreateCloudNetworkPrivateSubnet;
  type.read = ReadCloudNetworkPrivateSubnet;
  type.delete_ = DeleteCloudNetworkPrivateSubnet;
  type.import = ImportIdPieces("PROJECT/NETWORK/SUBNET", {"project_id", "network_id"});
  type.identity = framework::Identity::Of({"project_id", "network_id", "id"});
  return type;
}

framework::ListResourceType ListCloudNetworkPrivateSubnet() {
  framework::ListResourceType list;
  list.description = "The subnets of a private network of a public cloud project.";
  list.schema = CloudProjectListConfig(
      {{"network_id", Attribute::String().Required().Description("The id of the private network.")}});
  list.list = [](const ResourceData& config, framework::ListResults& results,
                 const std::any& meta) -> base::Status {
    const std::string project = config.GetString("project_id");
    const std::string network = config.GetString("network_id");
    return ListRecords<CloudNetworkPrivateSubnet>(
        results, meta, ApiPath(kSubnetsPath, {project, network}),
        [&](const CloudNetworkPrivateSubnet& subnet, ResourceData& object) -> std::optional<std::string> {
          object.SetId(subnet.Id);
          object.SetString("project_id", project);
          object.SetString("network_id", network);
          return base::Format("subnet %s %s", {subnet.Id, subnet.Cidr});
        });
  };
  return list;
}

}  // namespace zelt
