#include "zelt/cloud/cloud_object.h"

#include <utility>

namespace zelt {

framework::Attribute CloudProjectIdAttribute(std::string description,
                                             std::optional<framework::Value> fallback) {
  framework::Attribute a = framework::Attribute::String().Required().ForceNew();
  a.EnvDefault("ZELT_PROJECT_ID", std::move(fallback));
  a.Description(std::move(description));
  return a;
}

bool NamesCloudObject(std::string_view id) {
  if (id.empty() || id == "0") return false;
  const bool negative_number =
      id.size() > 1 && id[0] == '-' && id.find_first_not_of("0123456789", 1) == std::string::npos;
  return !negative_number;
}

framework::SchemaMap CloudProjectListConfig(framework::SchemaMap more) {
  more["project_id"] = framework::Attribute::String().Required().Description(
      "The id of the public cloud project.");
  return more;
}

}  // namespace zelt
