// What the load balancer's types share: each names its service by
// `service_name` and reaches its object under "/ipLoadbalancing/<service>";
// its create, read, update and delete make the calls below, which a type's
// callbacks call with what is special about the type (its body, how it
// copies the answer, its words for a failure). Reads keep the object on any
// failure but a 404; updates send what the user cleared (attribute_fields.h);
// a delete answered 404 is done. They check ports and ids at plan time and
// import by "SERVICE/.../ID".
//
//   IpLoadbalancingTcpFarm farm;
//   base::Result<bool> found = zelt::ReadServiceObject(data, meta, {
//       .path = path, .answer = &farm, .answered_id = &farm.FarmId, .noun = "farm",
//       .object = "TCP farm 7 of service lb-1"});
//   if (!found.ok() || !*found) return found.status();
//   zelt::CopyFields(data, farm, kFarmFields);
#ifndef ZELT_ZELT_IPLOADBALANCING_SERVICE_OBJECT_H_
#define ZELT_ZELT_IPLOADBALANCING_SERVICE_OBJECT_H_

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "apiclient/zelt.h"
#include "base/status.h"
#include "framework/list.h"
#include "framework/resource.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "zelt/import_id.h"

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

// The create of a service object: PostNewObject, whose answer must name the
// new object by a positive id (`answered_id`, a field of `answer`), which
// becomes the object's id. `failed` gives the type's words for a failure,
// "calling POST <path> :\n\t <error>" (CallingPostError) when left empty.
struct ServiceObjectCreate {
  std::string path;
  apiclient::RequestBody body;
  apiclient::ResponseTarget answer;
  const int32_t* answered_id;
  std::string_view noun;
  std::string like;
  std::function<base::Status(const base::Status&)> failed = {};
};
base::Status CreateServiceObject(framework::ResourceData& data, const std::any& meta,
                                 const ServiceObjectCreate& create);

// The read of a service object: GET `path` into `answer`. True when the
// answer is the object asked for; false, with the id cleared and the
// removal logged (naming it `object`, "TCP farm 7 of service lb-1"), when
// the API answers 404. Any other failure is "calling <path>:\n\t <error>",
// and an answer that names no or another id (`answered_id`, CheckAnswerId
// with `noun`) an error too: both keep the state as it was.
struct ServiceObjectRead {
  std::string path;
  apiclient::ResponseTarget answer;
  const int32_t* answered_id;
  std::string_view noun;
  std::string object;
};
base::Result<bool> ReadServiceObject(framework::ResourceData& data, const std::any& meta,
                                     const ServiceObjectRead& read);

// The update of a service object: PUT `body` to `path`, any answer ignored.
// A failure is `failed(error)`, "calling <path>:\n\t <error>" (CallingError)
// when left empty.
base::Status UpdateServiceObject(
    const std::any& meta, std::string_view path, const nlohmann::ordered_json& body,
    const std::function<base::Status(const base::Status&)>& failed = {});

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
SplittingImporter ImportServiceObject(std::string form, std::vector<ImportPart> parents = {});

// Lists of a service's objects for `terraform query`. The `config { }` of
// one: `service_name` and `more`.
framework::SchemaMap ServiceListConfig(framework::SchemaMap more = {});

// The objects whose ids GET "/ipLoadbalancing/<service_name><suffix>"
// answers (ListByIds), each named by the configured service, the parent
// copied from the configuration when there is one, and its id.
struct ServiceObjectListing {
  std::string suffix;  // e.g. "/tcp/farm/%s/server": the %s takes the parent
  std::optional<ImportPart> parent;
  framework::CrudFunc read;
  std::function<std::string(const framework::ResourceData& object)> display;
};
base::Status ListServiceObjects(const framework::ResourceData& config, framework::ListResults& results,
                                const std::any& meta, const ServiceObjectListing& listing);

}  // namespace zelt

#endif  // ZELT_ZELT_IPLOADBALANCING_SERVICE_OBJECT_H_
