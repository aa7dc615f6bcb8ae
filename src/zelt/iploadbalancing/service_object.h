// What the load balancer's types share: each names its service by
// `service_name` and reaches its object under "/ipLoadbalancing/<service>";
// most report a failed call in the same words; their updates send null
// for what the user cleared, since the API leaves a key that is left out as
// it was; their reads copy what the API reports; they check ports and ids
// at plan time and import by "SERVICE/.../ID".
//
//   const std::string path = zelt::ServicePath(data, "/tcp/farm/%s", {data.Id()});
//   base::Status got = client->Get(path, &farm);
//   if (!got.ok()) return zelt::CheckDeleted(data, got, path, "TCP farm 7 of service lb-1");
//   zelt::SetReported(data, "balance", farm.Balance);
//   ...
//   auto body = apiclient::record::ToJson(
//       sent, {.send_null = zelt::ClearedKeys(data, {{"display_name", "displayName"}})});
#ifndef ZELT_ZELT_IPLOADBALANCING_SERVICE_OBJECT_H_
#define ZELT_ZELT_IPLOADBALANCING_SERVICE_OBJECT_H_

#include <any>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "framework/resource.h"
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

// For reads: sets `key` to what the API reports, except a zero value
// ("", 0, false) for an attribute that holds none, which stays null as a
// configuration that leaves it out records it (so that `jsonencode` of the
// object, a common refresh keeper, does not change with a read).
void SetReported(framework::ResourceData& data, std::string_view key, std::string text);
void SetReported(framework::ResourceData& data, std::string_view key, int64_t number);
void SetReported(framework::ResourceData& data, std::string_view key, bool flag);

// Plan-time checks of values the API refuses whatever else the object
// holds, so that a plan fails on the attribute instead of an apply on the
// call.
//
// A port number: 1..65535, or 0, which the types take for "none".
framework::ValidateFunc ValidatePortNumber();
// The id of an object the API made: a positive number, or with `zero_is_none`
// also 0 for "none".
framework::ValidateFunc ValidateObjectId(bool zero_is_none);
// The same for an id held as text (`route_id`): a positive decimal number.
framework::ValidateFunc ValidateObjectIdText();

// One piece of an import id and the attribute it fills; the last piece of
// an id is the object's own id.
struct ImportPart {
  const char* attribute;
  bool integer = false;
};

// The importer of an object named "SERVICE/.../ID" (`form`, e.g.
// "SERVICE/FARM/SERVER"): the first piece fills `service_name`, the middle
// ones `parents` in order, the last the id; every piece after the service
// must be an id the API gave. The read that follows fills the rest.
framework::ImportFunc ImportServiceObject(std::string form, std::vector<ImportPart> parents = {});

}  // namespace zelt

#endif  // ZELT_ZELT_IPLOADBALANCING_SERVICE_OBJECT_H_
