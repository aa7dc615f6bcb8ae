/*
 * Checks how the OpenStack settings are taken out of a credentials script that is handed over as
 * plain text, so no simulator is needed. ExportedValue looks up one key and gives no value when
 * the key is not exported or is exported empty. OpenstackCredentials wants all the keys in
 * kOpenstackCredentialKeys and returns them as one map, or else an error naming the first key it
 * misses. The order of that list therefore shows in the error text, which is why it is pinned
 * here.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelt/cloud/openstack_rc.h"

namespace zelt {
namespace {

TEST(CredentialPatternsTest, SearchOrder) {
  // Order matters and not just membership: OS_TENANT_NAME stands before OS_TENANT_ID, so it is the
  // one reported when both are missing.
  EXPECT_EQ(std::vector<std::string_view>(kOpenstackCredentialKeys.begin(),
                                          kOpenstackCredentialKeys.end()),
            (std::vector<std::string_view>{"OS_AUTH_URL", "OS_TENANT_NAME", "OS_TENANT_ID",
                                           "OS_USERNAME"}));
}

// The value as the shell that sources the script sees it.
TEST(CredentialPatternsTest, ValueOfTheFirstUncommentedExportLine) {
  struct Case {
    std::string key;
    std::string script;
    // Empty both when no line exports the key and when the exported text is empty; a caller cannot
    // tell the two apart.
    std::optional<std::string> value;
  };
  // Quotes around a value are taken off, single or double, and a last line without a newline still
  // counts. Spaces or tabs around "export", a trailing "# a note" and a carriage return are not
  // part of the value: "\texport  OS_USERNAME=new  # a note\r\n" gives "new". Bytes outside ASCII
  // come through unchanged.
  const std::vector<Case> cases = {
      {"OS_AUTH_URL", "export OS_AUTH_URL=u://h/api\n", "u://h/api"},
      {"OS_AUTH_URL", "export OS_AUTH_URL=\"u://h/api\"\n", "u://h/api"},
      {"OS_AUTH_URL", "export OS_AUTH_URL=\n", std::nullopt},
      {"OS_TENANT_ID", "export OS_TENANT_ID=\"ab12\"", "ab12"},
      {"OS_TENANT_NAME", "export OS_TENANT_NAME=\"\"\n", std::nullopt},
      // Whole, whatever characters it holds.
      {"OS_USERNAME", "export OS_USERNAME=\"user-6Mnr1ZV9kLhr\"\n", "user-6Mnr1ZV9kLhr"},
      {"OS_USERNAME", "export OS_USERNAME='ci runner'\n", "ci runner"},
      {"OS_USERNAME", "export OS_USERNAME=\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      // A commented-out line is no setting; the first real one wins.
      {"OS_USERNAME", "# export OS_USERNAME=old\nexport OS_USERNAME=new\nexport OS_USERNAME=newer",
       "new"},
      {"OS_USERNAME", "  #export OS_USERNAME=old\n\texport  OS_USERNAME=new  # a note\r\n", "new"},
      // Only the key itself, and only an export of it.
      {"OS_USERNAME", "export OS_USERNAME_X=a\nexport OS_USERNAME=b", "b"},
      {"OS_USERNAME", "OS_USERNAME=a\nexportOS_USERNAME=b\necho export OS_USERNAME=c\n",
       std::nullopt},
      {"OS_USERNAME", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " in " + c.script);
    EXPECT_EQ(ExportedValue(c.script, c.key), c.value);
  }
}

// All four settings, or the first one missing and the script it is missing from.
TEST(CredentialPatternsTest, TheFourSettingsOrTheFirstMissing) {
  // The script sets OS_TENANT_ID before OS_TENANT_NAME, the reverse of the search order, so the
  // result must not depend on the order of the lines.
  const std::string all =
      "export OS_AUTH_URL=u\nexport OS_TENANT_ID=i\nexport OS_TENANT_NAME=n\nexport OS_USERNAME=x\n";
  base::Result<framework::Value> settings = OpenstackCredentials(all);
  ASSERT_TRUE(settings.ok()) << settings.status().message();
  EXPECT_EQ(*settings, framework::Value::Map({{"OS_AUTH_URL", framework::Value::String("u")},
                                              {"OS_TENANT_ID", framework::Value::String("i")},
                                              {"OS_TENANT_NAME", framework::Value::String("n")},
                                              {"OS_USERNAME", framework::Value::String("x")}}));

  // Both tenant keys are missing here, and the error names just OS_TENANT_NAME, the earlier one in
  // the search order.
  const std::string no_tenant = "export OS_AUTH_URL=u\nexport OS_USERNAME=x\n";
  // The message is compared whole, so it must end with the complete script, its last newline
  // included.
  EXPECT_EQ(OpenstackCredentials(no_tenant).status().message(),
            "couln't extract OS_TENANT_NAME from content: \n\t" + no_tenant);
}

}  // namespace
}  // namespace zelt
