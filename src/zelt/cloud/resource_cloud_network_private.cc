// zelt_cloud_network_private: a private network of a public cloud project. The
// API builds and removes networks asynchronously, so create and delete wait for
// the end state. The import id is "PROJECT/NETWORK".
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "framework/value.h"
#include "zelt/attribute_fields.h"
#include "zelt/cloud/cloud_object.h"
#include "zelt/cloud/record_block.h"
#include "zelt/cloud/records.h"
#include "zelt/config.h"
#include "zelt/import_id.h"
#include "zelt/listing.h"

namespace zelt {
namespace {

using apiclient::record::Text;
using framework::Attribute;
using framework::AttributeKind;
using framework::ResourceData;
using framework::Value;

// A VLAN id is a 12-bit number (0 asks for none): nothing outside 0..4095
// can be one, so that much is known at plan time. Which ids inside that
// range the API takes is its own business.
constexpr int64_t kMaxVlanId = 4095;

// Runs as the check of vlan_id in the schema below. Both bounds belong to the range: 0 and 4095
// pass, while -1 and 4096 fail with a message that names the attribute, the upper bound and the
// value given.
base::Status ValidateVlanId(const Value& value, const std::string& key) {
  if (value.as_int() >= 0 && value.as_int() <= kMaxVlanId) return {};
  return base::Status::Error(base::Format("%q must be a VLAN id from 0 (none) to %d, not %d",
                                          {key, kMaxVlanId, value.as_int()}));
}

// Create, read, update, delete and list all work from this one shape, so a change to .path moves
// all of them together. Names in braces are filled from the resource's id and attributes, while %s
// and %q are filled by position, so their number and order must stay as they are. The building,
// built, deleting and deleted states are what the waits go by.
constexpr CloudObjectShape kNetwork = {
    .noun = "private network",
    .title = "Private Network",
    .path = "/cloud/project/{project_id}/network/private",
    .like = "name {name:q}",
    .will_create = "[DEBUG] Will create public cloud private network: %s",
    .create_failed = "calling %s with params %s:\n\t %q",
    .building = "BUILDING",
    .built = "ACTIVE",
    .will_read =
        "[DEBUG] Will read public cloud private network for project: {project_id}, id: {id}",
    .gone = "Private network {id} of project {project_id}",
    .read_failed = "Error calling %s:\n\t %q",
    .read_done = "[DEBUG] Read Public Cloud Private Network %s",
    .will_delete =
        "[DEBUG] Will delete public cloud private network for project: {project_id}, id: {id}",
    .delete_failed = "calling %s:\n\t %q",
    .deleting = "DELETING",
    .deleted = "DELETED",
    .delete_wait_failed = "deleting for private network ({id}): {error}",
    .deleted_log = "[DEBUG] Deleted Public Cloud {project_id} Private Network {id}",
};

// The regions, set apart below, are sent as null when none is configured.
constexpr auto kNetworkCreateFields =
    std::tuple(Bind("project_id", &CloudNetworkPrivateCreateBody::ProjectId),
               Bind("vlan_id", &CloudNetworkPrivateCreateBody::VlanId),
               Bind("name", &CloudNetworkPrivateCreateBody::Name));
// The name is the whole update body, because vlan_id and regions are ForceNew in the schema and a
// change to them replaces the network. An attribute that is to change in place needs an entry
// here, a place in the MarkApplied call of UpdateCloudNetworkPrivate and no ForceNew.
constexpr auto kNetworkUpdateFields =
    std::tuple(Bind("name", &CloudNetworkPrivateUpdateBody::Name));
// Holds the attributes that map one to one to a field of the answer. The regions need converting
// from a list of records, so CopyNetworkRegions sets them instead.
constexpr auto kNetworkFields =
    std::tuple(Bind("name", &CloudNetworkPrivate::Name).ReadAlways(),
               Bind("status", &CloudNetworkPrivate::Status).ReadAlways(),
               Bind("type", &CloudNetworkPrivate::Type).ReadAlways(),
               Bind("vlan_id", &CloudNetworkPrivate::Vlanid).ReadAlways());

// Builds the request body in two steps, then leaves the call and the wait to CreateCloudObject,
// which takes the path, the messages and the awaited state from kNetwork.
base::Status CreateCloudNetworkPrivate(ResourceData& data, const std::any& meta) {
  auto params = RecordFrom<CloudNetworkPrivateCreateBody>(data, kNetworkCreateFields);
  // Has to come before CreateCloudObject, which is handed params: set later, the configured
  // regions would be missing from the request.
  params.Regions.items = data.GetStringList("regions");
  // Receives the API's answer. It is local to this function, which copies nothing from it to data
  // itself.
  CloudNetworkPrivate network;
  return CreateCloudObject(data, meta, kNetwork, params, &network);
}

// The regions: their names, and each one's status.
base::Status CopyNetworkRegions(ResourceData& data, const std::any&,
                                const CloudNetworkPrivate& network) {
  // One answer feeds both attributes, so they agree: regions A (ACTIVE) and B (BUILDING) give the
  // names A and B in regions, and two blocks with name and status in regions_status. An answer
  // without regions passes an empty list on.
  std::vector<std::string> regions;
  for (const CloudNetworkPrivateRegion& region : network.Regions) regions.push_back(region.Region);
  data.SetStringSet("regions", regions);
  data.Set("regions_status", RecordBlockSet(network.Regions));
  return {};
}

// Also the last step of an update. CopyNetworkRegions is handed over as the extra step for what
// kNetworkFields can't express.
base::Status ReadCloudNetworkPrivate(ResourceData& data, const std::any& meta) {
  return ReadCloudObject<CloudNetworkPrivate>(data, meta, kNetwork, kNetworkFields,
                                              CopyNetworkRegions);
}

// Sends the new name, marks it as applied, then reads the network back, so that the recorded
// values come from the API and not from the plan.
base::Status UpdateCloudNetworkPrivate(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  auto params = RecordFrom<CloudNetworkPrivateUpdateBody>(data, kNetworkUpdateFields);
  // The update body has no text form of its own: messages show it as the
  // reference to a record, "&{name}".
  const std::string sent = "&" + Text(params);
  framework::Log(base::Format("[DEBUG] Will update public cloud private network: %s", {sent}));

  const std::string path = CloudObjectPath(kNetwork, data);
  // The null last argument means that no answer is decoded; the read at the end fetches the
  // current values.
  base::Status put = (*client)->Put(path, &params, nullptr);
  // Returns before MarkApplied, so a name the API turned down doesn't count as applied. The error
  // carries the path, the body sent and the API's message.
  if (!put.ok()) {
    return base::Status::Error(base::Format("calling %s with params %s:\n\t %q",
                                            {path, sent, put.message()}));
  }
  data.MarkApplied({"name"});  // kept should the read-back fail

  framework::Log(Describe("[DEBUG] Updated Public cloud {project_id} Private Network {id}:", data));
  // The status of the read is the status of the update: if it fails, the update reports an error
  // although the API has already taken the new name.
  return ReadCloudNetworkPrivate(data, meta);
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
  // Only create and delete wait for a state, so only they get a timeout here.
  type.timeouts = {.create = kApiWaitTimeout, .delete_ = kApiWaitTimeout};
  type.create = CreateCloudNetworkPrivate;
  type.read = ReadCloudNetworkPrivate;
  type.update = UpdateCloudNetworkPrivate;
  type.delete_ = DeleteCloudObjectFunc<CloudNetworkPrivate>(kNetwork);
  // For "p1/n1", p1 goes to project_id and the last piece, n1, is the network's id.
  type.import = ImportIdPieces("PROJECT/NETWORK", {"project_id"});
  // The network's path needs both values, so both make up the identity. The list function below
  // has to set the same two.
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
    // The callback holds project by reference, so it must not be kept beyond this call. It never
    // returns nullopt, so networks of every status are offered, also those being deleted.
    return ListRecords<CloudNetworkPrivate>(
        results, meta, CloudPath(kNetwork.path, config),
        [&project](const CloudNetworkPrivate& network, ResourceData& object) -> std::optional<std::string> {
          // Sets what the identity is made of. The text returned is the label, such as "network n1
          // blue (vlan 42, ACTIVE)".
          object.SetId(network.Id);
          object.SetString("project_id", project);
          return base::Format("network %s %s (vlan %d, %s)",
                              {network.Id, network.Name, network.Vlanid, network.Status});
        });
  };
  return list;
}

}  // namespace zelt
