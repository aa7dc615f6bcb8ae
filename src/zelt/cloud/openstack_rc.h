// The OpenStack settings a cloud user's credentials script ("openrc")
// exports. A value is taken from the first line of the script that is not
// a comment and reads `export KEY=value`: whole, with the quotes around it
// removed, so "user-6Mnr1ZV9kLhr" stays whole and a quoted URL loses its
// quotes, as the shell that sources the script sees them.
//
//   std::optional<std::string> name = zelt::ExportedValue(script, "OS_USERNAME");
//   base::Result<framework::Value> settings = zelt::OpenstackCredentials(script);
#ifndef ZELT_ZELT_CLOUD_OPENSTACK_RC_H_
#define ZELT_ZELT_CLOUD_OPENSTACK_RC_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "framework/value.h"

namespace zelt {

// The keys in the order in which the script is searched for them.
inline constexpr std::array<std::string_view, 4> kOpenstackCredentialKeys = {
    "OS_AUTH_URL", "OS_TENANT_NAME", "OS_TENANT_ID", "OS_USERNAME"};

// The value `key` is exported with, or nothing when no such line exists or
// its value is empty.
std::optional<std::string> ExportedValue(std::string_view script, std::string_view key);

// The settings of kOpenstackCredentialKeys as a map of texts, or, for the
// first one the script lacks, "couln't extract KEY from content: \n\t<script>".
base::Result<framework::Value> OpenstackCredentials(std::string_view script);

}  // namespace zelt

#endif  // ZELT_ZELT_CLOUD_OPENSTACK_RC_H_
