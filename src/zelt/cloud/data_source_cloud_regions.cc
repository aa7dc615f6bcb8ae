// zelt_cloud_regions: the names of the regions of a public cloud project.
#include <any>
#include <string>
#include <vector>

#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "zelt/cloud/cloud_object.h"
#include "zelt/cloud/records.h"
#include "zelt/config.h"
#include "zelt/path.h"

namespace zelt {
namespace {

base::Status ReadCloudRegions(framework::ResourceData& data,
                                              const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string project = data.GetString("project_id");
  framework::Log(base::Format("[DEBUG] Will read public cloud regions for project: %s", {project}));

  data.Partial(true);
  const std::string path = ApiPath("/cloud/project/%s/region", {project});
  std::vector<std::string> names;
  base::Status got = (*client)->Get(path, &names);
  if (!got.ok()) {
    return base::Status::Error(base::Format("Error calling %s:\n\t %q", {path, got.message()}));
  }

  data.SetStringSet("names", names);
  data.Partial(false);
  data.SetId(project);
  framework::Log(base::Format("[DEBUG] Read Public Cloud Regions %s", {base::FormatList(names)}));
  return {};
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
  type.read = ReadCloudRegions;
  return type;
}

}  // namespace zelt
