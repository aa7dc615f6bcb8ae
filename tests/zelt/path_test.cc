/*
 * Checks how values are put into API paths and query strings, so that a value can never add a
 * segment, a query or a parameter of its own.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelt/path.h"

namespace zelt {
namespace {

// The dots of "." and ".." are escaped only when they are the whole segment. "%2F" becomes
// "%252F", so callers must pass raw values, not escaped ones.
TEST(EscapePathSegmentTest, ValidValuesUnchangedOthersEscaped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"example.com", "example.com"},
      {"sub-domain_1.example.co.uk", "sub-domain_1.example.co.uk"},
      {"loadbalancer-0123abcd", "loadbalancer-0123abcd"},
      {"815", "815"},
      {"fd12:34::1", "fd12:34::1"},
      {"pn-123_4@x~!$&'()*+,;=", "pn-123_4@x~!$&'()*+,;="},
      {"a/b", "a%2Fb"},
      {"a?b=1", "a%3Fb=1"},
      {"a#b", "a%23b"},
      {"100%", "100%25"},
      {"%2F", "%252F"},
      {"a b", "a%20b"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"../x", "..%2Fx"},
      {"\r\n", "%0D%0A"},
      {"\xc3\xa9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [value, escaped] : cases) {
    EXPECT_EQ(EscapePathSegment(value), escaped) << value;
  }
}

// The "?" of the template stays a query separator, while the one in the value "p?" becomes %3F.
TEST(ApiPathTest, EscapesOnlyTheValues) {
  EXPECT_EQ(ApiPath("/domain/zone/%s/record/%s", {"example.com", "815"}),
            "/domain/zone/example.com/record/815");
  EXPECT_EQ(ApiPath("/domain/zone/%s/record", {"x/../../me"}),
            "/domain/zone/x%2F..%2F..%2Fme/record");
  EXPECT_EQ(ApiPath("/cloud/project/%s/user/%s/openrc?region=to_be_overriden", {"p?", "1"}),
            "/cloud/project/p%3F/user/1/openrc?region=to_be_overriden");
}

// Stricter than a path segment: "&" and "=" are escaped too. A space becomes "+", so a real "+"
// must become %2B.
TEST(EscapeQueryComponentTest, ValidValuesUnchangedOthersEscaped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pendingValidation", "pendingValidation"},
      {"a-b.c_d~e", "a-b.c_d~e"},
      {"valid&state=x", "valid%26state%3Dx"},
      {"a b+c", "a+b%2Bc"},
      {"#/?%", "%23%2F%3F%25"},
      {"\xc3\xa9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [value, escaped] : cases) {
    EXPECT_EQ(EscapeQueryComponent(value), escaped) << value;
  }
}

}  // namespace
}  // namespace zelt
