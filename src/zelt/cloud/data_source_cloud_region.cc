// zelt_cloud_region: one region of a public cloud project, with its
// continent, its datacenter and the state of each cloud service in it.
#include <any>
#include <string>

#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "framework/set.h"
#include "zelt/cloud/cloud_object.h"
#include "zelt/cloud/records.h"
#include "zelt/config.h"
#include "zelt/path.h"

namespace zelt {
namespace {

int RegionServiceHash(const framework::Value& service) {
  return framework::HashString(service.field("name").as_string());
}

base::Status ReadCloudRegion(framework::ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string project = data.GetString("project_id");
  const std::string name = data.GetString("name");
  framework::Log(
      base::Format("[DEBUG] Will read public cloud region %s for project: %s", {name, project}));

  data.Partial(true);
  const std::string path = ApiPath("/cloud/project/%s/region/%s", {project, name});
  CloudRegion region;
  base::Status got = (*client)->Get(path, &region);
  if (!got.ok()) {
    return base::Status::Error(base::Format("Error calling %s:\n\t %q", {path, got.message()}));
  }

  data.SetString("datacenterLocation", region.DatacenterLocation);
  data.SetString("continentCode", region.ContinentCode);
  data.SetString("datacenter_location", region.DatacenterLocation);
  data.SetString("continent_code", region.ContinentCode);

  // The first of two services with one name stays.
  framework::HashSet services(RegionServiceHash);
  for (const CloudRegionService& service : region.Services) {
    services.Add(framework::Value::Object({{"name", framework::Value::String(service.Name)},
                                           {"status", framework::Value::String(service.Status)}}));
  }
  data.Set("services", services.ToValue());

  data.Partial(false);
  data.SetId(base::Format("%s_%s", {project, name}));
  return {};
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
  type.read = ReadCloudRegion;
  return type;
}

}  // namespace zelt
