// Import ids the user types: "SERVICE/FARM", "PROJECT/NETWORK/SUBNET", ...
// Checked strictly, so that a mistyped id fails at import with the form it
// should have had instead of importing an object the next read cannot find.
//
//   type.import = zelt::ImportIdPieces("PROJECT/NETWORK", {"project_id"});
//
//   base::Result<std::vector<std::string>> parts =
//       zelt::ParseImportId(data.Id(), "SERVICE/FARM", {1});
//   if (!parts.ok()) return parts.status();
#ifndef ZELT_ZELT_IMPORT_ID_H_
#define ZELT_ZELT_IMPORT_ID_H_

#include <any>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "framework/resource.h"
#include "framework/resource_data.h"
#include "framework/value.h"

namespace zelt {

// `id` cut into the pieces `form` names, both separated by "/": exactly as
// many pieces as `form` has, none empty, and those at the positions in
// `numeric` positive decimal numbers without leading zeros (the API's ids).
// Else "Import Id %q is not <form> formatted: <why>".
base::Result<std::vector<std::string>> ParseImportId(std::string_view id, std::string_view form,
                                                     const std::vector<size_t>& numeric = {});

// An importer that cuts the id the user typed into attributes (and the
// object's id), together with `join`, which makes that id again from the
// state the import leaves. A type sets it as its `import`; the import fuzz
// target finds it there (std::function::target) and checks that the two
// agree, for every such type of the registry.
struct SplittingImporter {
  framework::ImportFunc import;
  std::function<std::string(const framework::Value& state)> join;

  base::Status operator()(framework::ResourceData& data, const std::any& meta) const {
    return import(data, meta);
  }
};

// The importer of ids of `form` ("PROJECT/NETWORK/SUBNET", ParseImportId):
// the pieces fill `attributes` in order and the last piece is the id; those
// at the `numeric` positions must be ids the API gave.
SplittingImporter ImportIdPieces(std::string form, std::vector<std::string> attributes,
                                 std::vector<size_t> numeric = {});

// An attribute of an imported state as import id text: a text as it is, a
// number in decimal.
std::string StateText(const framework::Value& state, std::string_view name);

}  // namespace zelt

#endif  // ZELT_ZELT_IMPORT_ID_H_
