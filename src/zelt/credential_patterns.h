// The patterns that pick the OpenStack credentials out of a cloud user's
// credentials script. They are compiled once when the program starts and are
// shared read-only by every call (RE2 objects are safe for concurrent use).
// Each is searched anywhere in the script; the value is the first group:
//
//   std::string value;
//   if (!RE2::PartialMatch(script, *pattern.regex, &value)) ...  // no match
#ifndef ZELT_ZELT_CREDENTIAL_PATTERNS_H_
#define ZELT_ZELT_CREDENTIAL_PATTERNS_H_

#include <array>
#include <string_view>

#include <re2/re2.h>

namespace zelt {

struct CredentialPattern {
  std::string_view key;  // e.g. "OS_AUTH_URL"
  const re2::RE2* regex;
};

// In the order in which the script is searched: OS_AUTH_URL, OS_TENANT_NAME,
// OS_TENANT_ID, OS_USERNAME.
const std::array<CredentialPattern, 4>& OpenstackCredentialPatterns();

}  // namespace zelt

#endif  // ZELT_ZELT_CREDENTIAL_PATTERNS_H_
