#include "zelt/credential_patterns.h"

namespace zelt {
namespace {

// Namespace-scope, so they are compiled at start-up rather than on first use.
// "??" makes a quote prefer to match nothing, so a quoted URL keeps its
// quotes, while the narrower classes of the other three stop at a quote.
// ("\?\?" is escaped so that it cannot be read as a trigraph.)
const re2::RE2 kOsAuthUrl("export OS_AUTH_URL=\"\?\?([[:^space:]]+)\"\?\?");
const re2::RE2 kOsTenantId("export OS_TENANT_ID=\"\?\?([[:alnum:]]+)\"\?\?");
const re2::RE2 kOsTenantName("export OS_TENANT_NAME=\"?([[:alnum:]]+)\"?");
const re2::RE2 kOsUsername("export OS_USERNAME=\"?([[:alnum:]]+)\"?");

const std::array<CredentialPattern, 4> kPatterns = {{
    {"OS_AUTH_URL", &kOsAuthUrl},
    {"OS_TENANT_NAME", &kOsTenantName},
    {"OS_TENANT_ID", &kOsTenantId},
    {"OS_USERNAME", &kOsUsername},
}};

}  // namespace

const std::array<CredentialPattern, 4>& OpenstackCredentialPatterns() { return kPatterns; }

}  // namespace zelt
