#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/value.h"
#include "zelt/cloud/cloud_object.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::Value;

// The shape's words name attributes; what they hold comes out as it is, and
// in a path as one escaped segment.
TEST(DescribeTest, FillsAttributesIdAndErrorOnce) {
  const framework::SchemaMap schema = {{"project_id", Attribute::String().Optional()},
                                       {"name", Attribute::String().Optional()}};
  framework::ResourceData data(&schema, Value(), Value());
  data.SetString("project_id", "p/../{name}");
  data.SetString("name", "a \"b\"");
  data.SetId("{id}%");

  struct Case {
    std::string format;
    std::string described;
  };
  const std::vector<Case> cases = {
      {"user {id} from project: {project_id}", "user {id}% from project: p/../{name}"},
      {"name {name:q}", "name \"a \\\"b\\\"\""},
      {"({id}): {error}", "({id}%): cut {id}"},
      // Not a hole: kept as written.
      {"{} {Name} {na me} {name:x} {name", "{} {Name} {na me} {name:x} {name"},
      {"&{name}}", "&a \"b\"}"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Describe(c.format, data, "cut {id}"), c.described);
  }
  EXPECT_EQ(CloudPath("/cloud/project/{project_id}/x/{id}", data),
            "/cloud/project/p%2F..%2F%7Bname%7D/x/%7Bid%7D%25");
  EXPECT_EQ(CloudObjectPath({.path = "/cloud/project/{project_id}/user"}, data),
            "/cloud/project/p%2F..%2F%7Bname%7D/user/%7Bid%7D%25");
}

}  // namespace
}  // namespace zelt
