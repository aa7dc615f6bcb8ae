// zelt_cloud_region: one region of a public cloud project, with its
// continent, its datacenter and the state of each cloud service in it.
#include <any>
#include <string>
#include <tuple>

#include "framework/resource.h"
#include "framework/set.h"
#include "zelt/attribute_fields.h"
#include "zelt/cloud/cloud_object.h"
#include "zelt/cloud/record_block.h"
#include "zelt/cloud/records.h"

namespace zelt {
namespace {

// A service's identity in the set is its name alone, so a change of status leaves its hash as it
// was. CopyCloudRegion and the schema's services attribute both use this function and have to keep
// using the same one, or the same service would hash differently in the two places.
int RegionServiceHash(const framework::Value& service) {
  return framework::HashString(service.field("name").as_string());
}

// The deprecated camel-case names hold the same values.
constexpr auto kRegionFields =
    std::tuple(Bind("continent_code", &CloudRegion::ContinentCode).ReadAlways(),
               Bind("datacenter_location", &CloudRegion::DatacenterLocation).ReadAlways(),
               Bind("continentCode", &CloudRegion::ContinentCode).ReadAlways(),
               Bind("datacenterLocation", &CloudRegion::DatacenterLocation).ReadAlways());

// The placeholders carry the names of the schema's project_id and name attributes, so a rename
// there has to be made here too. For project p1 and region GRA1 the id is p1_GRA1; the region name
// is part of it because one project can have several regions.
constexpr CloudReadShape kRegion = {
    .path = "/cloud/project/{project_id}/region/{name}",
    .will_read = "[DEBUG] Will read public cloud region {name} for project: {project_id}",
    .read_failed = "Error calling %s:\n\t %q",
    .id = "{project_id}_{name}",
};

// Fills the computed attributes from a decoded answer. The answer's own Name is not copied, as
// name is an input the configuration must give.
void CopyCloudRegion(framework::ResourceData& data, const CloudRegion& region) {
  CopyFields(data, region, kRegionFields);
  // The first of two services with one name stays.
  framework::HashSet services(RegionServiceHash);
  // RecordBlock keys each block by the JSON keys of CloudRegionService, status and name. These
  // have to match the attributes of the schema's services blocks, and RegionServiceHash reads the
  // name key. A region without services yields an empty set.
  for (const CloudRegionService& service : region.Services) services.Add(RecordBlock(service));
  data.Set("services", services.ToValue());
}

}  // namespace

framework::DataSourceType DataSourceCloudRegion() {
  using framework::Attribute;
  framework::DataSourceType type;
  type.description = "Reads one region of a public cloud project: its continent, datacenter and the state of its cloud services.";
  type.schema = {
      {"project_id", CloudProjectIdAttribute("The id of the public cloud project.")},
      {"name", Attribute::String().Required().ForceNew().Description(
                   "The region's name, e.g. GRA1.")},
      {"services", Attribute::SetOfBlocks({
                                              {"name", Attribute::String().Computed().Description(
                                                           "The service's name.")},
                                              {"status", Attribute::String().Computed().Description(
                                                             "The service's status, e.g. UP.")},
                                          })
                       .Computed()
                       .Hash(RegionServiceHash)
                       .Description("The cloud services of the region, one per name.")},
      {"continent_code", Attribute::String().Computed().Description(
                             "The code of the region's continent, e.g. EU.")},
      {"datacenter_location", Attribute::String().Computed().Description(
                                  "The location of the region's datacenter.")},
      {"continentCode", Attribute::String()
                            .Computed()
                            .Deprecated("Deprecated, use continent_code instead.")
                            .Description("The same as continent_code.")},
      {"datacenterLocation", Attribute::String()
                                 .Computed()
                                 .Deprecated("Deprecated, use datacenter_location instead.")
                                 .Description("The same as datacenter_location.")},
  };
  // The template argument is the record the answer is decoded into, so it has to be the type
  // CopyCloudRegion takes.
  type.read = ReadCloudDataFunc<CloudRegion>(kRegion, CopyCloudRegion);
  return type;
}

}  // namespace zelt
