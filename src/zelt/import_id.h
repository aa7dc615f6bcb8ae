// Import ids the user types: "SERVICE/FARM", "PROJECT/NETWORK/SUBNET", ...
// Checked strictly, so that a mistyped id fails at import with the form it
// should have had instead of importing an object the next read cannot find.
//
//   base::Result<std::vector<std::string>> parts =
//       zelt::ParseImportId(data.Id(), "SERVICE/FARM", {1});
//   if (!parts.ok()) return parts.status();
//   data.SetString("service_name", (*parts)[0]);
//   data.SetId((*parts)[1]);
#ifndef ZELT_ZELT_IMPORT_ID_H_
#define ZELT_ZELT_IMPORT_ID_H_

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace zelt {

// `id` cut into the pieces `form` names, both separated by "/": exactly as
// many pieces as `form` has, none empty, and those at the positions in
// `numeric` positive decimal numbers without leading zeros (the API's ids).
// Else "Import Id %q is not <form> formatted: <why>".
base::Result<std::vector<std::string>> ParseImportId(std::string_view id, std::string_view form,
                                                     std::initializer_list<size_t> numeric = {});

// `id` split at its first `parts` - 1 "/" (a later "/" stays in the last
// piece); nothing unless there are exactly `parts` pieces.
std::optional<std::vector<std::string>> SplitImportId(std::string_view id, size_t parts);

}  // namespace zelt

#endif  // ZELT_ZELT_IMPORT_ID_H_
