// zelt_cloud_network_private: a private network of a public cloud project. The
// API builds and removes networks asynchronously, so create and delete wait for
// the end state. The import id is "PROJECT/NETWORK".
#include <any>
#include <cstdint>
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

std::string NetworkPath(std::string_view project, std::string_view id) {
  return ApiPath("/cloud/project/%s/network/private/%s", {project, id});
}

// The update body has no text form of its own: messages show it as the
// reference to a record, "&{name}".
std::string UpdateText(const CloudNetworkPrivateUpdateBody& params) {
  return "&" + Text(params);
}

// A VLAN id is a 12-bit number (0 asks for none): nothing outside 0..4095
// can be one, so that much is known at plan time. Which ids inside that
// range the API takes is its own business.
constexpr int64_t kMaxVlanId = 4095;

base::Status ValidateVlanId(const Value& value, const std::string& key) {
  if (value.as_int() >= 0 && value.as_int() <= kMaxVlanId) return {};
  return base::Status::Error(base::Format("%q must be a VLAN id from 0 (none) to %d, not %d",
                                          {key, kMaxVlanId, value.as_int()}));
}

// How the network's create and delete name it.
constexpr CloudObjectKind kNetwork = {"private network", "Private Network"};

base::Status CreateCloudNetworkPrivate(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  CloudNetworkPrivateCreateBody params;
  params.ProjectId = data.GetString("project_id");
  params.VlanId = static_cast<int32_t>(data.GetInt("vlan_id"));
  params.Name = data.GetString("name");
  params.Regions.items = data.GetStringList("regions");
  framework::Log(base::Format("[DEBUG] Will create public cloud private network: %s", {Text(params)}));

  const std::string path = ApiPath("/cloud/project/%s/network/private", {params.ProjectId});
  CloudNetworkPrivate network;
  return CreateCloudObject(
      data, **client,
      {.kind = kNetwork,
       .path = path,
       .body = &params,
       .body_text = Text(params),
       .like = base::Format("name %q", {params.Name}),
       .call_failed = "calling %s with params %s:\n\t %q",
       .pending = {"BUILDING"},
       .target = {"ACTIVE"}},
      &network);
}

void CopyCloudNetworkPrivate(ResourceData& data,
                                   const CloudNetworkPrivate& network) {
  data.SetString("name", network.Name);
  data.SetString("status", network.Status);
  data.SetString("type", network.Type);
  data.SetInt("vlan_id", network.Vlanid);

  std::vector<Value> regions_status;
  std::vector<std::string> regions;
  for (const CloudNetworkPrivateRegion& region : network.Regions) {
    regions_status.push_back(Value::Object({{"region", Value::String(region.Region)},
                                            {"status", Value::String(region.Status)}}));
    regions.push_back(region.Region);
  }
  data.Set("regions_status", Value::Set(std::move(regions_status)));
  data.SetStringSet("regions", regions);
  data.SetId(network.Id);
}

base::Status ReadCloudNetworkPrivate(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string project = data.GetString("project_id");
  const std::string id = data.Id();
  framework::Log(base::Format(
      "[DEBUG] Will read public cloud private network for project: %s, id: %s", {project, id}));

  data.Partial(true);
  const std::string path = NetworkPath(project, id);
  CloudNetworkPrivate network;
  base::Status got = (*client)->Get(path, &network);
  if (apiclient::HasAPICode(got, 404)) {
    // Gone: the host plans it anew.
    return CheckDeleted(data, got, path,
                        base::Format("Private network %s of project %s", {id, project}));
  }
  if (!got.ok()) {
    return base::Status::Error(base::Format("Error calling %s:\n\t %q", {path, got.message()}));
  }
  // Recording another id than the one asked for would orphan this network.
  base::Status same = CheckAnswerId(id, network.Id, "private network", path);
  if (!same.ok()) return same;

  CopyCloudNetworkPrivate(data, network);
  data.Partial(false);
  framework::Log(base::Format("[DEBUG] Read Public Cloud Private Network %s", {Text(network)}));
  return {};
}

base::Status UpdateCloudNetworkPrivate(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string project = data.GetString("project_id");
  CloudNetworkPrivateUpdateBody params{data.GetString("name")};
  framework::Log(
      base::Format("[DEBUG] Will update public cloud private network: %s", {UpdateText(params)}));

  const std::string path = NetworkPath(project, data.Id());
  base::Status put = (*client)->Put(path, &params, nullptr);
  if (!put.ok()) {
    return base::Status::Error(base::Format("calling %s with params %s:\n\t %q",
                                            {path, UpdateText(params), put.message()}));
  }
  data.MarkApplied({"name"});  // kept should the read-back fail

  framework::Log(
      base::Format("[DEBUG] Updated Public cloud %s Private Network %s:", {project, data.Id()}));
  return ReadCloudNetworkPrivate(data, meta);
}

base::Status DeleteCloudNetworkPrivate(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string project = data.GetString("project_id");
  const std::string id = data.Id();
  framework::Log(base::Format(
      "[DEBUG] Will delete public cloud private network for project: %s, id: %s", {project, id}));

  const std::string path = NetworkPath(project, id);
  return DeleteCloudObject<CloudNetworkPrivate>(
      data, **client,
      {.kind = kNetwork,
       .path = path,
       .id = id,
       .project = project,
       .pending = {"DELETING"},
       .target = {"DELETED"},
       .call_failed = "calling %s:\n\t %q",
       .wait_failed =
           [&](const base::Status& error) {
             return base::Status::Error(
                 base::Format("deleting for private network (%s): %s", {id, error.message()}));
           },
       .done_log = base::Format("[DEBUG] Deleted Public Cloud %s Private Network %s", {project, id})});
}

}  // namespace

framework::ResourceType ResourceCloudNetworkPrivate() {
  framework::ResourceType type;
  type.description = "Manages a private network of a public cloud project, in one or more of its regions.";
  type.schema = {
      {"project_id",
       CloudProjectIdAttribute("The id of the public cloud project that owns the network.")},
      {"name", Attribute::String().Required().Description(
                   "The network's name, the one attribute that is changed in place.")},
      {"vlan_id", Attribute::Int()
                      .Optional()
                      .ForceNew()
                      .Default(Value::Int(0))
                      .Validate(ValidateVlanId)
                      .Description("The VLAN id asked for at creation (a 12-bit number); 0 asks for "
                                   "none. The read brings back the API's value.")},
      {"regions", Attribute::SetOf(AttributeKind::kString)
                      .Optional()
                      .Computed()
                      .ForceNew()
                      .Description("The names of the regions the network spans. Left out, the "
                                   "API chooses (every region of the project) and the next read "
                                   "records its choice.")},
      {"regions_status",
       Attribute::SetOfBlocks({
                                  {"status", Attribute::String().Required().Description(
                                                 "The network's status in the region.")},
                                  {"region", Attribute::String().Computed().Description(
                                                 "The region's name.")},
                              })
           .Computed()
           .Description("The network's status in each of its regions.")},
      {"status", Attribute::String().Computed().Description(
                     "The network's status as the API reports it, e.g. ACTIVE.")},
      {"type", Attribute::String().Computed().Description(
                   "The network's type as the API reports it, e.g. private.")},
  };
  type.timeouts = {.create = kApiWaitTimeout, .delete_ = kApiWaitTimeout};
  type.create = CreateCloudNetworkPrivate;
  type.read = ReadCloudNetworkPrivate;
  type.update = UpdateCloudNetworkPrivate;
  type.delete_ = DeleteCloudNetworkPrivate;
  type.import = ImportIdPieces("PROJECT/NETWORK", {"project_id"});
  type.identity = framework::Identity::Of({"project_id", "id"});
  return type;
}

framework::ListResourceType ListCloudNetworkPrivate() {
  framework::ListResourceType list;
  list.description = "The private networks of a public cloud project.";
  list.schema = CloudProjectListConfig();
  list.list = [](const ResourceData& config, framework::ListResults& results,
                 const std::any& meta) -> base::Status {
    const std::string project = config.GetString("project_id");
    return ListRecords<CloudNetworkPrivate>(
        results, meta, ApiPath("/cloud/project/%s/network/private", {project}),
        [&project](const CloudNetworkPrivate& network, ResourceData& object) -> std::optional<std::string> {
          object.SetId(network.Id);
          object.SetString("project_id", project);
          return base::Format("network %s %s (vlan %d, %s)",
                              {network.Id, network.Name, network.Vlanid, network.Status});
        });
  };
  return list;
}

}  // namespace zelt
