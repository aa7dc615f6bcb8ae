/*
 * Cuts a typed import id at its slashes, checks the pieces against a form such as PROJECT/NETWORK,
 * and stores them as attributes and object id. ParseImportId does the checking; ImportIdPieces
 * builds an importer on it, with a join that puts the id together again from the state. No
 * resource data is written until the whole id has passed.
 */
#include "zelt/import_id.h"

#include <algorithm>

#include "base/text.h"

namespace zelt {
namespace {

std::vector<std::string> SplitAll(std::string_view text) {
  std::vector<std::string> pieces;
  // Empty pieces are kept so that the caller can count and refuse them: "a//b" gives "a", "" and
  // "b", and an empty text gives one empty piece.
  for (;;) {
    const size_t slash = text.find('/');
    pieces.emplace_back(text.substr(0, slash));
    if (slash == std::string_view::npos) return pieces;
    text.remove_prefix(slash + 1);
  }
}

bool IsApiId(std::string_view piece) {
  // At most 18 digits always fit an int64_t, whose largest value has 19. The test of the first
  // digit refuses "0" as well as "042".
  return !piece.empty() && piece.front() != '0' &&
         std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         piece.size() <= 18;
}

}  // namespace

base::Result<std::vector<std::string>> ParseImportId(std::string_view id, std::string_view form,
                                                     const std::vector<size_t>& numeric) {
  const std::vector<std::string> names = SplitAll(form);
  std::vector<std::string> pieces = SplitAll(id);
  auto refuse = [&](const std::string& why) {
    return base::Status::Error(
        base::Format("Import Id %q is not %s formatted: %s", {id, form, why}));
  };
  // The counts must agree first, because the checks below use one index for both pieces and names.
  if (pieces.size() != names.size()) {
    return refuse(base::Format("it has %d parts separated by \"/\", not %d",
                               {static_cast<int64_t>(pieces.size()),
                                static_cast<int64_t>(names.size())}));
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].empty()) return refuse(base::Format("%s is empty", {names[i]}));
  }
  for (size_t i : numeric) {
    if (i < pieces.size() && !IsApiId(pieces[i])) {
      return refuse(base::Format("%s must be the decimal id the API gave, not %q",
                                 {names[i], pieces[i]}));
    }
  }
  return pieces;
}

SplittingImporter ImportIdPieces(std::string form, std::vector<std::string> attributes,
                                 std::vector<size_t> numeric) {
  SplittingImporter importer;
  importer.import = [form, attributes, numeric](framework::ResourceData& data,
                                                const std::any&) -> base::Status {
    base::Result<std::vector<std::string>> pieces = ParseImportId(data.Id(), form, numeric);
    if (!pieces.ok()) return pieces.status();
    // The form must have at least as many pieces as there are attributes. With PROJECT/NETWORK and
    // {"project_id"}, "p1/n7" sets project_id to "p1" and the id to "n7".
    for (size_t i = 0; i < attributes.size(); ++i) data.SetString(attributes[i], (*pieces)[i]);
    data.SetId(pieces->back());
    return {};
  };
  importer.join = [attributes](const framework::Value& state) {
    std::string id;
    for (const std::string& attribute : attributes) id += StateText(state, attribute) + "/";
    return id + StateText(state, "id");
  };
  return importer;
}

std::string StateText(const framework::Value& state, std::string_view name) {
  const framework::Value& value = state.field(std::string(name));
  if (value.kind() == framework::Value::Kind::kString) return value.as_string();
  if (value.kind() == framework::Value::Kind::kInt) return std::to_string(value.as_int());
  return std::string();
}

}  // namespace zelt
