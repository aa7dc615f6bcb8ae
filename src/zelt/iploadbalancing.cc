/*
 * Stateless helpers that build a load-balancer type's schema entry and request paths, word its
 * errors, delete its objects and read its configuration for blocks and cleared attributes. Only
 * the delete helper calls the API; the others work on their arguments alone.
 */
#include "zelt/iploadbalancing.h"

#include "apiclient/error.h"
#include "apiclient/zelt.h"
#include "base/text.h"
#include "zelt/config.h"
#include "zelt/path.h"

namespace zelt {

framework::Attribute ServiceNameAttribute() {
  return framework::Attribute::String().Required().ForceNew().Description(
      "The internal name of the load-balancer service (its `service_name`, e.g. from the "
      "`zelt_iploadbalancing` data source).");
}

std::string ServicePath(const framework::ResourceData& data, std::string_view suffix,
                        std::initializer_list<std::string_view> values) {
  // The service name is joined on after `suffix` is expanded, so a "%s" inside the name cannot
  // take one of `values`.
  return "/ipLoadbalancing/" + EscapePathSegment(data.GetString("service_name")) +
         ApiPath(suffix, values);
}

base::Status CallingPostError(std::string_view path, const base::Status& error) {
  return base::Status::Error(base::Format("calling POST %s :\n\t %s", {path, error.message()}));
}

base::Status CallingError(std::string_view path, const base::Status& error) {
  return base::Status::Error(base::Format("calling %s:\n\t %s", {path, error.message()}));
}

base::Status DeleteServiceObject(const std::any& meta, std::string_view path,
                                 std::string_view failure) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  base::Status deleted = (*client)->Delete(path, nullptr);
  // Counting 404 as success lets a delete be repeated after the object has gone.
  if (deleted.ok() || apiclient::HasAPICode(deleted, 404)) return {};
  return base::Status::Error(base::Format(failure, {path, deleted.message()}));
}

std::optional<std::string> FirstBlock(const framework::ResourceData& data, std::string_view key) {
  const std::string prefix(key);
  // "probe.#" holds the number of blocks; with two, the result is still "probe.0.", ready for a
  // field name to be appended.
  if (data.GetInt(prefix + ".#") == 0) return std::nullopt;
  return prefix + ".0.";
}

// The result borrows the callers' key texts, which must outlive it; string literals do.
std::vector<std::string_view> ClearedKeys(
    const framework::ResourceData& data,
    std::initializer_list<std::pair<std::string_view, std::string_view>> attribute_keys) {
  std::vector<std::string_view> cleared;
  for (const auto& [attribute, key] : attribute_keys) {
    // "web" changed to "" adds the key; "web" to "api", or "" left as it was, does not.
    if (data.HasChange(attribute) && !data.GetOk(attribute).second) cleared.push_back(key);
  }
  return cleared;
}

}  // namespace zelt
