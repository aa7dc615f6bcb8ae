// What the load balancer's types share: each names its service by
// `service_name` and reaches its object under "/ipLoadbalancing/<service>";
// most report a failed call in the same words; and their updates send null
// for what the user cleared, since the API leaves a key that is left out as
// it was.
//
//   const std::string path = zelt::ServicePath(data, "/tcp/farm/%s", {data.Id()});
//   base::Status got = client->Get(path, &farm);
//   if (!got.ok()) return zelt::CheckDeleted(data, got, path);   // helpers.h
//   ...
//   auto body = apiclient::record::ToJson(
//       sent, {.send_null = zelt::ClearedKeys(data, {{"display_name", "displayName"}})});
#ifndef ZELT_ZELT_IPLOADBALANCING_H_
#define ZELT_ZELT_IPLOADBALANCING_H_

#include <any>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"

namespace zelt {

// `service_name`: required, and another service means another object.
framework::Attribute ServiceNameAttribute();

// "/ipLoadbalancing/<service_name>" followed by `suffix`, whose %s take
// `values`; the service name and every value are escaped as path segments.
std::string ServicePath(const framework::ResourceData& data, std::string_view suffix,
                        std::initializer_list<std::string_view> values = {});

// "calling POST <path> :\n\t <error>", how a failed create is reported.
base::Status CallingPostError(std::string_view path, const base::Status& error);
// "calling <path>:\n\t <error>", how a failed update is reported.
base::Status CallingError(std::string_view path, const base::Status& error);

// DELETE `path`, any answer ignored. An API error 404 means the object is
// gone already, which is what was asked; any other failure becomes
// `failure` formatted with the path and the error's text, e.g.
// "Error calling %s: %s \n".
base::Status DeleteServiceObject(const std::any& meta, std::string_view path,
                                 std::string_view failure = "Error calling %s: %s \n");

// The key prefix ("probe.0.") of the first block of a set of blocks in the
// set's order, or none when the set is empty: the types that take one block
// of a set use that one and ignore the rest.
std::optional<std::string> FirstBlock(const framework::ResourceData& data, std::string_view key);

// Of the given {attribute, JSON key} pairs, the JSON keys whose attribute
// this update clears: it changed, and is now unset or its kind's zero value.
// Meant for EncodeOptions::send_null, so that the API clears them too.
std::vector<std::string_view> ClearedKeys(
    const framework::ResourceData& data,
    std::initializer_list<std::pair<std::string_view, std::string_view>> attribute_keys);

}  // namespace zelt

#endif  // ZELT_ZELT_IPLOADBALANCING_H_
