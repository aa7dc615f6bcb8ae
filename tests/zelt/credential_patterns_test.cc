/*
 * Checks the regular expressions that take OpenStack settings out of a script of export lines:
 * their order, that they compile, and what the first group captures.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelt/credential_patterns.h"

namespace zelt {
namespace {

// An unknown key fails the test but does not stop it, and a reference must still be returned, so
// the first pattern stands in. Mismatches reported after that failure may only follow from it.
const re2::RE2& Pattern(std::string_view key) {
  for (const CredentialPattern& p : OpenstackCredentialPatterns()) {
    if (p.key == key) return *p.regex;
  }
  ADD_FAILURE() << "no pattern " << key;
  return *OpenstackCredentialPatterns()[0].regex;
}

TEST(CredentialPatternsTest, SearchOrderAndCompilation) {
  std::vector<std::string> keys;
  for (const CredentialPattern& p : OpenstackCredentialPatterns()) {
    keys.emplace_back(p.key);
    EXPECT_TRUE(p.regex->ok()) << p.key << ": " << p.regex->error();
  }
  // Comparing whole vectors makes a changed order fail, as well as a missing or added key.
  EXPECT_EQ(keys, (std::vector<std::string>{"OS_AUTH_URL", "OS_TENANT_NAME", "OS_TENANT_ID",
                                            "OS_USERNAME"}));
}

// The value is compared only where a match is expected.
struct MatchCase {
  std::string key;
  std::string script;
  bool matches;
  std::string value;
};

TEST(CredentialPatternsTest, FirstGroup) {
  // Where a capture ends depends on the key. The URL runs up to white space, so a tab ends it,
  // while the user name stops at the hyphen and "user-AbC" gives "user".
  const std::vector<MatchCase> cases = {
      {"OS_AUTH_URL", "export OS_AUTH_URL=u://h/api\n", true, "u://h/api"},
      // The optional quote prefers nothing and the group takes quotes too.
      {"OS_AUTH_URL", "export OS_AUTH_URL=\"u://h/api\"\n", true, "\"u://h/api\""},
      {"OS_AUTH_URL", "export OS_AUTH_URL=u://h/a\tb", true, "u://h/a"},
      {"OS_AUTH_URL", "export OS_AUTH_URL=\n", false, ""},
      {"OS_TENANT_ID", "export OS_TENANT_ID=\"ab12\"", true, "ab12"},
      {"OS_TENANT_NAME", "export OS_TENANT_NAME=\"\"\n", false, ""},
      {"OS_TENANT_NAME", "export OS_TENANT_NAME=\"t123\"", true, "t123"},
      {"OS_USERNAME", "export OS_USERNAME=user-AbC", true, "user"},
      // Found anywhere, a comment line included; the first occurrence wins.
      {"OS_USERNAME", "# export OS_USERNAME=old\nexport OS_USERNAME=new", true, "old"},
      {"OS_USERNAME", "export OS_USERNAME=\xc3\xa9t\xc3\xa9", false, ""},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.key + " in " + c.script);
    std::string value;
    EXPECT_EQ(re2::RE2::PartialMatch(c.script, Pattern(c.key), &value), c.matches);
    if (c.matches) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
}  // namespace zelt
