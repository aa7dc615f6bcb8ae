// zelt_cloud_regions: the names of the regions of a public cloud project.
#include <any>
#include <string>
#include <vector>

#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "zelt/cloud/cloud_object.h"

namespace zelt {
namespace {

// The id is the project's alone, since the list covers the whole project; zelt_cloud_region adds
// the region's name to its id.
constexpr CloudReadShape kRegions = {
    .path = "/cloud/project/{project_id}/region",
    .will_read = "[DEBUG] Will read public cloud regions for project: {project_id}",
    .read_failed = "Error calling %s:\n\t %q",
    .id = "{project_id}",
};

// The answer is a plain list of names, so it is decoded straight into a vector without a record
// type of its own. The names are stored as a set, so their order in the answer carries no meaning
// for the attribute.
void CopyCloudRegions(framework::ResourceData& data, const std::vector<std::string>& names) {
  data.SetStringSet("names", names);
  framework::Log(base::Format("[DEBUG] Read Public Cloud Regions %s", {base::FormatList(names)}));
}

}  // namespace

framework::DataSourceType DataSourceCloudRegions() {
  using framework::Attribute;
  using framework::AttributeKind;
  framework::DataSourceType type;
  type.description = "Lists the names of the regions of a public cloud project.";
  type.schema = {
      {"project_id", CloudProjectIdAttribute("The id of the public cloud project.")},
      {"names", Attribute::SetOf(AttributeKind::kString).Computed().Description(
                    "The names of the project's regions.")},
  };
  type.read = ReadCloudDataFunc<std::vector<std::string>>(kRegions, CopyCloudRegions);
  return type;
}

}  // namespace zelt
