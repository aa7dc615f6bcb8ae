// What the load balancer's types share: each names its service by
// `service_name` and reaches its object under "/ipLoadbalancing/<service>".
// A type states what it is in a ServiceObjectShape (its paths, parent, noun,
// words) beside its attribute bindings, and SetServiceObjectCallbacks makes
// its create, read, update, delete, import and identity from them with the
// calls below. Reads keep the object on any failure but a 404; updates send
// what the user cleared (attribute_fields.h); a delete answered 404 is done.
// They check ports and ids at plan time and import by "SERVICE/.../ID".
//
//   constexpr ServiceObjectShape<IpLoadbalancingTcpFarmServer> kServer{
//       .collection = "/tcp/farm/%s/server",
//       .parent = ImportPart{"farm_id", /*integer=*/true, "farm"},
//       .id = &IpLoadbalancingTcpFarmServer::ServerId,
//       .noun = "server",
//       .title = "TCP farm server",
//       .like = ...};
//   SetServiceObjectCallbacks(type, kServer, kServerFields);
#ifndef ZELT_ZELT_IPLOADBALANCING_SERVICE_OBJECT_H_
#define ZELT_ZELT_IPLOADBALANCING_SERVICE_OBJECT_H_

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "apiclient/json.h"
#include "apiclient/record.h"
#include "apiclient/zelt.h"
#include "base/status.h"
#include "framework/list.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "zelt/attribute_fields.h"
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

// The common words of a failed read and of a failed delete, formatted with
// the path and the error's text.
inline constexpr const char* kReadFailure = "calling %s:\n\t %s";
inline constexpr const char* kDeleteFailure = "Error calling %s: %s \n";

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
// the API answers 404. Any other failure is `failure` formatted with the
// path and the error's text, and an answer that names no or another id
// (`answered_id`, CheckAnswerId with `noun`) an error too: both keep the
// state as it was. With `logged`, the answer's text is logged ("[DEBUG]
// Response object from ZELT : <text>") before its id is checked.
struct ServiceObjectRead {
  std::string path;
  apiclient::ResponseTarget answer;
  const int32_t* answered_id;
  std::string_view noun;
  std::string object;
  std::string_view failure = kReadFailure;
  std::function<std::string()> logged = {};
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
// `failure` formatted with the path and the error's text.
base::Status DeleteServiceObject(const std::any& meta, std::string_view path,
                                 std::string_view failure = kDeleteFailure);

// Plan-time checks of values the API refuses whatever else the object
// holds, so that a plan fails on the attribute instead of an apply on the
// call.
//
// A port number: 1..65535, or 0, which the types take for "none".
framework::ValidateFunc ValidatePortNumber();
// The ports of a frontend, as text: one port, a range "8000-8100" or a
// comma-separated list of both, each port 1..65535.
framework::ValidateFunc ValidateFrontendPorts();
// The id of an object the API made: a positive number, or with `zero_is_none`
// also 0 for "none".
framework::ValidateFunc ValidateObjectId(bool zero_is_none);
// The same for an id held as text (`route_id`): a positive decimal number.
framework::ValidateFunc ValidateObjectIdText();

// One piece of an import id and the attribute it fills; the last piece of
// an id is the object's own id. A parent object's piece also names the
// parent by `noun` ("farm") in import forms and removal lines.
struct ImportPart {
  const char* attribute;
  bool integer = false;
  const char* noun = nullptr;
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

// How a type's failures read when its words are not the common ones, made
// from the path called and the API's error.
using FailureWords = base::Status (*)(const framework::ResourceData& data, std::string_view path,
                                      const base::Status& error);

// What a service object type is, beside its attribute bindings. Its objects
// are "<collection>/<id>" under the service; a parent's id, read from the
// parent's attribute, fills the collection's %s.
template <class R>
struct ServiceObjectShape {
  const char* collection;  // "/tcp/farm/%s/server"
  std::optional<ImportPart> parent = std::nullopt;
  int32_t R::*id;  // the member by which an answer names the object
  // "server": the object in an answer naming another id, and the import
  // form ("SERVICE/FARM/SERVER", from the parent's noun and this one).
  const char* noun;
  // "TCP farm server": the object in the removal line, "TCP farm server 3
  // of farm 7 of service lb-1".
  const char* title;
  // What an object created with an unknown outcome is searched by, from
  // the body sent: "zone \"all\", port 80 and display name \"web\"".
  std::string (*like)(const R& sent);
  // A write's answer is not the object: each create and update reads it
  // back, marking an update applied first.
  bool read_after_write = false;
  bool copy_create_answer = false;  // the create's answer is the object
  bool logs_bodies = false;         // reads' answers and updates' bodies at DEBUG
  // Checks of the configuration made at apply, before a create or update.
  base::Status (*check)(const framework::ResourceData& data) = nullptr;
  // What a create sends besides the bound fields.
  void (*create_only)(const framework::ResourceData& data, R& body) = nullptr;
  // What a read copies besides the bound fields.
  void (*read_more)(framework::ResourceData& data, const R& answer) = nullptr;
  FailureWords create_failed = nullptr;  // CallingPostError when unset
  FailureWords update_failed = nullptr;  // CallingError when unset
  const char* read_failure = kReadFailure;
  const char* delete_failure = kDeleteFailure;
};

namespace service_object_detail {

std::string CollectionPath(const framework::ResourceData& data, std::string_view collection,
                           const std::optional<ImportPart>& parent);
std::string ObjectPath(const framework::ResourceData& data, std::string_view collection,
                       const std::optional<ImportPart>& parent);
std::string ObjectTitle(const framework::ResourceData& data, std::string_view title,
                        const std::optional<ImportPart>& parent);
SplittingImporter Importer(std::string_view noun, const std::optional<ImportPart>& parent);
framework::Identity IdentityOf(const std::optional<ImportPart>& parent);

template <class R, class Fields>
base::Status Read(const ServiceObjectShape<R>& shape, const Fields& fields,
                  framework::ResourceData& data, const std::any& meta) {
  R answer;
  base::Result<bool> found = ReadServiceObject(
      data, meta,
      {.path = ObjectPath(data, shape.collection, shape.parent),
       .answer = &answer,
       .answered_id = &(answer.*shape.id),
       .noun = shape.noun,
       .object = ObjectTitle(data, shape.title, shape.parent),
       .failure = shape.read_failure,
       .logged = shape.logs_bodies ? std::function<std::string()>(
                                        [&answer] { return apiclient::record::Text(answer); })
                                  : nullptr});
  if (!found.ok() || !*found) return found.status();
  CopyFields(data, answer, fields);
  if (shape.read_more) shape.read_more(data, answer);
  return {};
}

// The type's words for a failure at `path`, or none for the common ones.
inline std::function<base::Status(const base::Status&)> Words(FailureWords words,
                                                              const framework::ResourceData& data,
                                                              std::string_view path) {
  if (!words) return {};
  return [words, &data, path](const base::Status& error) { return words(data, path, error); };
}

}  // namespace service_object_detail

// Fills `type`'s create, read, update, delete, import and identity from
// `shape` and `fields`, the type's attribute bindings.
template <class R, class Fields>
void SetServiceObjectCallbacks(framework::ResourceType& type, const ServiceObjectShape<R>& shape,
                               const Fields& fields) {
  namespace detail = service_object_detail;
  type.read = [shape, fields](framework::ResourceData& data, const std::any& meta) {
    return detail::Read(shape, fields, data, meta);
  };
  type.create = [shape, fields](framework::ResourceData& data, const std::any& meta) -> base::Status {
    if (shape.check) {
      if (base::Status valid = shape.check(data); !valid.ok()) return valid;
    }
    R sent = RecordFrom<R>(data, fields);
    if (shape.create_only) shape.create_only(data, sent);
    const std::string path = detail::CollectionPath(data, shape.collection, shape.parent);
    R created;
    base::Status posted = CreateServiceObject(data, meta,
                                              {.path = path,
                                               .body = &sent,
                                               .answer = &created,
                                               .answered_id = &(created.*shape.id),
                                               .noun = shape.noun,
                                               .like = shape.like(sent),
                                               .failed = detail::Words(shape.create_failed, data, path)});
    if (!posted.ok()) return posted;
    // The id is the create's; the rest what the answer holds.
    if (shape.copy_create_answer) CopyFields(data, created, fields);
    return shape.read_after_write ? detail::Read(shape, fields, data, meta) : base::Status();
  };
  type.update = [shape, fields](framework::ResourceData& data, const std::any& meta) -> base::Status {
    if (shape.check) {
      if (base::Status valid = shape.check(data); !valid.ok()) return valid;
    }
    const std::string path = detail::ObjectPath(data, shape.collection, shape.parent);
    const auto body = apiclient::record::ToJson(RecordFrom<R>(data, fields), ClearedKeys(data, fields));
    if (shape.logs_bodies) {
      framework::Log(base::Format("[DEBUG] PUT %s : %v", {path, apiclient::json::Dump(body)}));
    }
    base::Status put =
        UpdateServiceObject(meta, path, body, detail::Words(shape.update_failed, data, path));
    if (!put.ok() || !shape.read_after_write) return put;
    // Taken, even should the read below fail.
    std::apply([&](const auto&... field) { data.MarkApplied({field.attribute...}); }, fields);
    return detail::Read(shape, fields, data, meta);
  };
  type.delete_ = [shape](framework::ResourceData& data, const std::any& meta) {
    return DeleteServiceObject(meta, detail::ObjectPath(data, shape.collection, shape.parent),
                               shape.delete_failure);
  };
  type.import = detail::Importer(shape.noun, shape.parent);
  type.identity = detail::IdentityOf(shape.parent);
}

// The `list` of a type's objects for `terraform query`, each read as the
// type reads it and shown as `display` makes it.
template <class R, class Fields>
framework::ListFunc ServiceObjectLister(const ServiceObjectShape<R>& shape, const Fields& fields,
                                        std::string (*display)(const framework::ResourceData& object)) {
  return [shape, fields, display](const framework::ResourceData& config,
                                 framework::ListResults& results,
                                 const std::any& meta) -> base::Status {
    return ListServiceObjects(config, results, meta,
                              {.suffix = shape.collection,
                               .parent = shape.parent,
                               .read = [shape, fields](framework::ResourceData& data,
                                                      const std::any& meta) {
                                 return service_object_detail::Read(shape, fields, data, meta);
                               },
                               .display = display});
  };
}

}  // namespace zelt

#endif  // ZELT_ZELT_IPLOADBALANCING_SERVICE_OBJECT_H_
