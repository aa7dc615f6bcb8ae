/*
 * Converts StringsOrNull to and from JSON and to its two text forms; an empty list has its own
 * case in ToJson and LiteralOf, while TextOf treats every list alike.
 */
#include "zelt/cloud/records.h"

#include "apiclient/json.h"
#include "base/text.h"

namespace zelt {

nlohmann::ordered_json ToJson(const StringsOrNull& list) {
  if (list.items.empty()) return nullptr;
  return apiclient::json::Encode(list.items);
}

base::Status FromJson(const nlohmann::json& in, StringsOrNull* list) {
  return apiclient::json::Decode(in, &list->items);
}

std::string LiteralOf(const StringsOrNull& list) {
  return list.items.empty() ? "[]string(nil)" : base::StringSliceLiteral(list.items);
}

std::string TextOf(const StringsOrNull& list) { return base::FormatList(list.items); }

}  // namespace zelt
