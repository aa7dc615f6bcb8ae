/*
 * Fetches a list of ids with one GET and turns each into a result through fill, read and display,
 * in that order. Fill comes before read so that the read already has the values, such as a zone,
 * that go into its path.
 */
#include "zelt/listing.h"

#include <cstdint>
#include <vector>

#include "base/text.h"
#include "zelt/config.h"

namespace zelt {

base::Status ListingError(std::string_view path, const base::Status& error) {
  return base::Status::Error(base::Format("Error listing %s: %s", {path, error.message()}));
}

base::Status ListByIds(framework::ListResults& results, const std::any& meta,
                       const IdListing& listing) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  std::vector<int64_t> ids;
  base::Status listed = (*client)->Get(listing.path, &ids);
  if (!listed.ok()) return ListingError(listing.path, listed);

  for (int64_t id : ids) {
    if (results.Done()) break;  // no read the host would not take
    framework::ResourceData object = results.NewObject();
    object.SetId(std::to_string(id));
    listing.fill(object);
    base::Status read = listing.read(object, meta);
    if (!read.ok()) return read;
    if (object.Id().empty()) continue;  // deleted since it was listed
    // Taken in its own statement: as an argument of Add it could be evaluated after the object was
    // moved from.
    const std::string name = listing.display(object);
    if (!results.Add(std::move(object), name)) break;
  }
  return {};
}

}  // namespace zelt
