// zelt_cloud_network_private_subnet: a subnet of a private network, with its
// address pool in one region. There is no update: every change replaces the
// subnet. The import id is "PROJECT/NETWORK/SUBNET".
#include <algorithm>
#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "apiclient/error.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "framework/value.h"
#include "zelt/attribute_fields.h"
#include "zelt/cloud/cloud_object.h"
#include "zelt/cloud/record_block.h"
#include "zelt/cloud/records.h"
#include "zelt/config.h"
#include "zelt/helpers.h"
#include "zelt/import_id.h"
#include "zelt/ip_address.h"
#include "zelt/listing.h"

namespace zelt {
namespace {

using apiclient::record::Text;
using framework::Attribute;
using framework::ResourceData;
using framework::Value;

// The API answers the create with the subnet built and removes it at once.
constexpr CloudObjectShape kSubnet = {
    .noun = "subnet",
    .title = "Private Network Subnet",
    .path = "/cloud/project/{project_id}/network/private/{network_id}/subnet",
    .like = "region {region:q}, network {network:q}, start {start:q} and end {end:q}",
    .will_create = "[DEBUG] Will create public cloud private network subnet: %s",
    .create_failed = "calling %s with params %s:\n\t %q",
    .will_read = "[DEBUG] Will read public cloud private network subnet for project: "
                 "{project_id}, network: {network_id}, id: {id}",
    .gone = "Subnet {id} of network {network_id} of project {project_id}",
    .read_failed = "calling %s:\n\t %q",
    .will_delete = "[DEBUG] Will delete public cloud private network subnet for project: "
                   "{project_id}, network: {network_id}, id: {id}",
    .delete_failed = "calling %s:\n\t %q",
    .deleted_log =
        "[DEBUG] Deleted Public Cloud {project_id} Private Network {network_id} Subnet {id}",
};

// Set by the read only; the API computes them.
Attribute ComputedString(std::string description) {
  return Attribute::String().Computed().Description(std::move(description));
}

// Checks start and end at plan time, each value on its own.
base::Status ValidateSubnetAddress(const Value& value, const std::string& key) {
  if (ParseIpAddress(value.as_string())) return {};
  return base::Status::Error(base::Format("%q must be a valid IP", {key}));
}

// Checks the network attribute. A value such as "abc" fails, and the message then holds the
// attribute's name and a parse error with the type "CIDR address" and the text "abc".
base::Status ValidateSubnetNetwork(const Value& value, const std::string& key) {
  if (ParseIpBlock(value.as_string())) return {};
  // The parse error as the API's own clients print it.
  const std::string parse_error = base::TypedLiteral("net.ParseError", /*reference=*/true)
                                      .Field("Type", "CIDR address")
                                      .Field("Text", value.as_string())
                                      .str();
  return base::Status::Error(
      base::Format("%q is not a valid network value: %s", {key, parse_error}));
}

// The project_id and network_id are part of the body as well as of the path. The resource has no
// update handler, so an attribute added here has to be ForceNew in the schema too, or a change to
// it could not be carried out.
constexpr auto kSubnetCreateFields =
    std::tuple(Bind("project_id", &CloudNetworkPrivateSubnetCreateBody::ProjectId),
               Bind("network_id", &CloudNetworkPrivateSubnetCreateBody::NetworkId),
               Bind("dhcp", &CloudNetworkPrivateSubnetCreateBody::Dhcp),
               Bind("no_gateway", &CloudNetworkPrivateSubnetCreateBody::NoGateway),
               Bind("start", &CloudNetworkPrivateSubnetCreateBody::Start),
               Bind("end", &CloudNetworkPrivateSubnetCreateBody::End),
               Bind("network", &CloudNetworkPrivateSubnetCreateBody::Network),
               Bind("region", &CloudNetworkPrivateSubnetCreateBody::Region));
// Only these two are copied straight from the subnet. Its pools give ip_pools and most configured
// attributes, and no_gateway is worked out from the gateway address.
constexpr auto kSubnetFields =
    std::tuple(Bind("gateway_ip", &CloudNetworkPrivateSubnet::GatewayIp).ReadAlways(),
               Bind("cidr", &CloudNetworkPrivateSubnet::Cidr).ReadAlways());
// The configured attributes the first pool gives as they are; its range and
// addresses are compared in CopyFirstPool.
constexpr auto kFirstPoolFields =
    std::tuple(Bind("region", &CloudNetworkPrivateSubnetPool::Region).ReadAlways(),
               Bind("dhcp", &CloudNetworkPrivateSubnetPool::Dhcp).ReadAlways());

// Works like the creation of a network, but kSubnet names no building or built state, as there is
// nothing to wait for. The answer lands in a local record, from which this function itself copies
// nothing to data.
base::Status CreateCloudNetworkPrivateSubnet(ResourceData& data, const std::any& meta) {
  auto params = RecordFrom<CloudNetworkPrivateSubnetCreateBody>(data, kSubnetCreateFields);
  CloudNetworkPrivateSubnet subnet;
  return CreateCloudObject(data, meta, kSubnet, params, &subnet);
}

// Sets `key` to the API's `answered` text unless the recorded one names the
// same thing (`same`) in another spelling: the API writes addresses and
// ranges its own way (10.0.0.0/24 for 10.0.0.5/24), which is no change.
void SetUnlessSame(ResourceData& data, const char* key, const std::string& answered,
                   bool (*same)(std::string_view, std::string_view)) {
  if (!same(data.GetString(key), answered)) data.SetString(key, answered);
}

// The configured attributes come from the first pool; without one, what is
// recorded stays.
void CopyFirstPool(ResourceData& data, const std::vector<CloudNetworkPrivateSubnetPool>& pools) {
  // Has to come first, because front() of an empty vector is undefined.
  if (pools.empty()) return;
  // Further pools show up in ip_pools only; they have no effect on the configured attributes.
  const CloudNetworkPrivateSubnetPool& first = pools.front();
  CopyFields(data, first, kFirstPoolFields);
  // The comparison has to fit the value: network is a range with a prefix length, start and end
  // are single addresses.
  SetUnlessSame(data, "network", first.Network, SameIpRange);
  SetUnlessSame(data, "start", first.Start, SameIpAddress);
  SetUnlessSame(data, "end", first.End, SameIpAddress);
}

// Copies the subnet with the id of `data` into it.
void CopyCloudNetworkPrivateSubnet(ResourceData& data,
                                   const std::vector<CloudNetworkPrivateSubnet>& subnets) {
  // The id is compared as exact text against each entry, since the read fetches the whole list of
  // the network and not one subnet.
  const auto subnet = std::find_if(subnets.begin(), subnets.end(),
                                   [&](const auto& listed) { return listed.Id == data.Id(); });
  if (subnet == subnets.end()) {
    // Not in its network's list: gone, so the host plans it anew.
    framework::Log(base::Format("[DEBUG] %s subnet not found", {data.Id()}));
    // Must run before the id is cleared: the text of kSubnet.gone contains {id}, which would
    // otherwise come out empty.
    LogRemovedFromState(Describe(kSubnet.gone, data));
    // The empty id is the sign that the subnet no longer exists. The other attributes are left as
    // they are, and the read still ends in success.
    data.SetId("");
    return;
  }

  CopyFields(data, *subnet, kSubnetFields);
  // Takes all pools, whereas CopyFirstPool below looks at the first alone.
  data.Set("ip_pools", RecordBlockSet(subnet->IPPools));
  CopyFirstPool(data, subnet->IPPools);
  data.SetBool("no_gateway", subnet->GatewayIp.empty());
  data.SetId(subnet->Id);
}

// Finds the subnet by listing its network's subnets. It can turn out to be gone in two ways: the
// call answers 404 because the network no longer exists, which CheckDeleted handles, or the list
// lacks the id, which CopyCloudNetworkPrivateSubnet handles.
base::Status ReadCloudNetworkPrivateSubnet(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  framework::Log(Describe(kSubnet.will_read, data));

  // The path of the collection, without the subnet's id: project p1 and network n1 give
  // /cloud/project/p1/network/private/n1/subnet.
  const std::string path = CloudPath(kSubnet.path, data);
  CloudNetworkPrivateSubnets subnets;
  base::Status got = (*client)->Get(path, &subnets);
  // The network is gone, and its subnets with it.
  if (apiclient::HasAPICode(got, 404)) {
    // Has to be tested before the general failure below, which would report a removed network as
    // an error and so keep the subnet in the state.
    return CheckDeleted(data, got, path, Describe(kSubnet.gone, data));
  }
  // A missing list is not the same as an empty one. An empty list means that the subnet is gone,
  // while a missing one says nothing about it, so it becomes an error and the recorded subnet
  // stays. The check also guards the dereferences of subnets further down.
  if (got.ok() && !subnets) got = base::Status::Error("the answer holds no list of subnets");
  // Takes both a failed call and the missing list from the line above, so the two are reported in
  // the same form, with the path.
  if (!got.ok()) return CallFailed(kSubnet.read_failed, path, got);

  CopyCloudNetworkPrivateSubnet(data, *subnets);
  // The log shows every subnet of the network, not just the one being read, and is written even if
  // that one was not found.
  std::vector<std::string> texts;
  for (const CloudNetworkPrivateSubnet& subnet : *subnets) texts.push_back(Text(subnet));
  framework::Log(base::Format("[DEBUG] Read Public Cloud Private Network %v",
                              {base::FormatList(texts)}));
  return {};
}

}  // namespace

// Sets no update handler and, unlike the network, no timeouts, since neither create nor delete has
// a state to wait for. The checks on start, end and network reject malformed values before the API
// is called.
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
  type.delete_ = DeleteCloudObjectFunc<CloudNetworkPrivateSubnet>(kSubnet);
  // The names follow the order of the pieces: "p1/n1/s1" gives project_id p1, network_id n1 and
  // the id s1. Swapping the two names would build a wrong path.
  type.import = ImportIdPieces("PROJECT/NETWORK/SUBNET", {"project_id", "network_id"});
  // A subnet is reached through its project and its network, so all three values are needed to
  // name one.
  type.identity = framework::Identity::Of({"project_id", "network_id", "id"});
  return type;
}

framework::ListResourceType ListCloudNetworkPrivateSubnet() {
  framework::ListResourceType list;
  list.description = "The subnets of a private network of a public cloud project.";
  // Adds network_id to the usual project setting, because kSubnet.path can't be filled without it.
  list.schema = CloudProjectListConfig(
      {{"network_id", Attribute::String().Required().Description("The id of the private network.")}});
  list.list = [](const ResourceData& config, framework::ListResults& results,
                 const std::any& meta) -> base::Status {
    // Both values come from the list's configuration, and the callback below copies them into each
    // object. It holds them by reference, so it must not be kept beyond the ListRecords call.
    const std::string project = config.GetString("project_id");
    const std::string network = config.GetString("network_id");
    return ListRecords<CloudNetworkPrivateSubnet>(
        results, meta, CloudPath(kSubnet.path, config),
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
