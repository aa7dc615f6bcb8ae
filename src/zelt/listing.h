// Listing a type's objects for `terraform query`. Most lists of the API
// answer ids only, so each object is read by its type's own read before it
// is added: the display name shows what the object is, and a read that finds
// it gone (deleted since it was listed) skips it.
//
//   return zelt::ListByIds(results, meta, {
//       .path = ApiPath("/domain/zone/%s/redirection", {zone}),
//       .fill = [&](ResourceData& object) { object.SetString("zone", zone); },
//       .read = ReadDomainZoneRedirection,
//       .display = [](const ResourceData& r) { return r.GetString("target"); }});
#ifndef ZELT_ZELT_LISTING_H_
#define ZELT_ZELT_LISTING_H_

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "framework/list.h"
#include "framework/resource.h"
#include "framework/resource_data.h"
#include "zelt/config.h"

namespace zelt {

struct IdListing {
  std::string path;  // GET answers the ids, escaped already
  // Sets what names the object besides its id (its zone, service, ...).
  std::function<void(framework::ResourceData& object)> fill;
  framework::CrudFunc read;  // the type's own read
  std::function<std::string(const framework::ResourceData& object)> display;
};

// GETs the ids, then reads and adds each object until the host has enough.
// A failed list call is "Error listing <path>: <error>"; a failed read ends
// the listing with the read's error.
base::Status ListByIds(framework::ListResults& results, const std::any& meta,
                       const IdListing& listing);

// "Error listing <path>: <error>", for a list call that failed.
base::Status ListingError(std::string_view path, const base::Status& error);

// For lists that answer whole objects: GETs `path` as a list of `Record`s
// and calls `each(record, object)` with fresh data for each; it sets the
// id and what names the object and gives the display name, or nothing to
// skip the record. A null answer lists nothing the host could import, so
// it is an error, as a failed call is.
template <class Record, class Each>
base::Status ListRecords(framework::ListResults& results, const std::any& meta,
                         const std::string& path, Each&& each) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  std::optional<std::vector<Record>> answer;
  base::Status listed = (*client)->Get(path, &answer);
  if (listed.ok() && !answer) listed = base::Status::Error("the answer holds no list");
  if (!listed.ok()) return ListingError(path, listed);
  for (const Record& record : *answer) {
    framework::ResourceData object = results.NewObject();
    std::optional<std::string> name = each(record, object);
    if (!name) continue;
    if (!results.Add(std::move(object), std::move(*name))) break;
  }
  return {};
}

}  // namespace zelt

#endif  // ZELT_ZELT_LISTING_H_
