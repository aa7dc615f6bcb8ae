// What the public-cloud types share: the project attribute, the test of the
// ids the API answers, and the shape of a cloud object (networks, users,
// subnets), which a type declares once in a CloudObjectShape: its paths and
// the words of its log lines and messages. The create records the id before
// it waits for the object to be built; the delete waits for it to be gone
// unless the DELETE already answers 404. The regions' data sources read
// through a CloudReadShape.
//
//   {"project_id", zelt::CloudProjectIdAttribute("The project that owns the network.")},
//
//   CloudNetworkPrivate network;
//   return zelt::CreateCloudObject(data, meta, kNetwork, body, &network);
#ifndef ZELT_ZELT_CLOUD_CLOUD_OBJECT_H_
#define ZELT_ZELT_CLOUD_CLOUD_OBJECT_H_

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/error.h"
#include "apiclient/record.h"
#include "apiclient/zelt.h"
#include "base/status.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/state_waiter.h"
#include "framework/value.h"
#include "zelt/api_wait.h"
#include "zelt/attribute_fields.h"
#include "zelt/call_outcome.h"
#include "zelt/config.h"
#include "zelt/helpers.h"
#include "zelt/path.h"

namespace zelt {

// `project_id`: required, forces replacement, and taken from ZELT_PROJECT_ID
// when the configuration leaves it out and the variable is not empty; else
// `fallback` (no value at all unless given).
framework::Attribute CloudProjectIdAttribute(
    std::string description, std::optional<framework::Value> fallback = std::nullopt);

// The `config { }` of a list of a project's objects for `terraform query`:
// `project_id` and `more`.
framework::SchemaMap CloudProjectListConfig(framework::SchemaMap more = {});

// Whether an id the API answered names an object: not empty, not "0" (an
// answer without one) and not a negative number, which no API hands out.
bool NamesCloudObject(std::string_view id);

// An id the API answered as the text of the object's id.
inline std::string CloudIdText(const std::string& id) { return id; }
inline std::string CloudIdText(int64_t id) { return std::to_string(id); }

// A refresh function that GETs the object `id` at `path` into a fresh
// `Record` and reports its Status, logging `pending_log` filled with its
// text form. An answer naming no or another id (CheckAnswerId, `noun`
// naming the object) ends the wait: its status is not this object's. With
// `gone_state` set, a 404 means the object is gone: `gone_log` is logged
// and `gone_state` reported. Any other failure ends the wait.
template <class Record>
framework::RefreshFunc PollCloudObject(apiclient::Client* client, std::string path, std::string id,
                                       std::string noun, std::string pending_log,
                                       std::string gone_state = "", std::string gone_log = "") {
  return [=]() {
    Record record;
    base::Status got = client->Get(path, &record);
    if (!gone_state.empty() && apiclient::HasAPICode(got, 404)) {
      framework::Log(gone_log);
      return framework::RefreshResult::Found(record, gone_state);
    }
    if (got.ok()) got = CheckAnswerId(id, record.Id, noun, path);
    if (!got.ok()) return framework::RefreshResult::Failed(got, record);
    framework::Log(base::Format(pending_log, {apiclient::record::Text(record)}));
    return framework::RefreshResult::Found(record, record.Status);
  };
}

// `format` with each "{NAME}" replaced by the text of the attribute NAME of
// `data`, "{NAME:q}" by it quoted, "{id}" by the id and "{error}" by
// `error`; what is put in is not read again, so ids and errors come out as
// they are. "[DEBUG] Will read public cloud user {id} from project: {project_id}"
std::string Describe(std::string_view format, const framework::ResourceData& data,
                     std::string_view error = {});

// An API path from `format` with "{NAME}" and "{id}" as Describe fills
// them, each escaped as a path segment: "/cloud/project/{project_id}/user".
std::string CloudPath(std::string_view format, const framework::ResourceData& data);

// `format` with the path and the error of a failed call: "calling %s:\n\t %q".
base::Status CallFailed(std::string_view format, std::string_view path, const base::Status& error);

// What a cloud object is, as its create, read and delete use it. The
// formats with "%s" take what their comment says; the others are filled by
// Describe.
struct CloudObjectShape {
  std::string_view noun = {};   // in messages and checks: "private network"
  std::string_view title = {};  // in log lines: "[DEBUG] Pending Private Network: ..."
  std::string_view path = {};   // the project's list of them (CloudPath); one is "<path>/<id>"
  std::string_view like = {};   // what a new one is looked for by (MaybeCreatedError)

  std::string_view will_create = {};    // the body's text form
  std::string_view create_failed = {};  // the path, the body's text form and the error
  std::string_view building = {};       // the state a create waits in; empty: built at once
  std::string_view built = {};          // the state it waits for

  std::string_view will_read = {};
  std::string_view gone = {};         // the object in the WARN line of a read that finds it gone
  std::string_view read_failed = {};  // the path and the error
  std::string_view read_done = {};    // the answer's text form

  std::string_view will_delete = {};
  std::string_view delete_failed = {};       // the path and the error
  std::string_view deleting = {};            // the state a delete waits in; empty: none, it is gone
  std::string_view deleted = {};             // the state reported for the 404 it waits for
  std::string_view delete_wait_failed = {};  // with "{error}"
  std::string_view deleting_log = {};        // before the wait, when not empty
  std::string_view deleted_log = {};
};

// The path of the object of `data`: "<shape.path>/<id>".
std::string CloudObjectPath(const CloudObjectShape& shape, const framework::ResourceData& data);

// Whether a record answers a status, which waits look for.
template <class Record>
constexpr bool kHasStatus = requires(const Record& record) { record.Status; };

// The create of a cloud object: POST `body` to the project's list as
// PostNewObject does and record the id the answer names. An object the API
// builds asynchronously is then waited for while it is `building` until it
// is `built`, for as long as the type's create timeout allows: with the id
// recorded, a wait that fails leaves a tainted object that the next apply
// replaces, rather than an object nobody knows about. A failed wait reads
// "waiting for <noun> (<body's text>): <error>".
template <class Record, class Body>
base::Status CreateCloudObject(framework::ResourceData& data, const std::any& meta,
                               const CloudObjectShape& shape, const Body& body, Record* answer) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  const std::string body_text = apiclient::record::Text(body);
  framework::Log(base::Format(shape.will_create, {body_text}));

  const std::string path = CloudPath(shape.path, data);
  base::Status posted = PostNewObject(
      **client, {.path = path,
                 .body = &body,
                 .answer = answer,
                 .answer_names_it = [&] { return NamesCloudObject(CloudIdText(answer->Id)); },
                 .noun = shape.noun,
                 .like = Describe(shape.like, data),
                 .failed = [&](const base::Status& error) {
                   return base::Status::Error(
                       base::Format(shape.create_failed, {path, body_text, error.message()}));
                 }});
  if (!posted.ok()) return posted;
  const std::string answered = apiclient::record::Text(*answer);
  const std::string id = CloudIdText(answer->Id);
  data.SetId(id);  // the object exists from here on
  if constexpr (kHasStatus<Record>) {
    if (!shape.building.empty()) {
      framework::Log(base::Format("[DEBUG] Waiting for %s %s:", {shape.title, answered}));
      base::Result<std::any> built = WaitForApiState(
          {std::string(shape.building)}, {std::string(shape.built)},
          PollCloudObject<Record>(*client, path + "/" + EscapePathSegment(id), id,
                                  std::string(shape.noun),
                                  "[DEBUG] Pending " + std::string(shape.title) + ": %s"),
          data.WaitLimitFor(framework::Operation::kCreate));
      if (!built.ok()) {
        return base::Status::Error(base::Format(
            "waiting for %s (%s): %s", {shape.noun, body_text, built.status().message()}));
      }
    }
  }
  framework::Log(base::Format("[DEBUG] Created %s %s", {shape.title, answered}));
  return {};
}

// The read callback of a cloud object the API answers by itself, in partial
// mode: GET it; a 404 clears the id (CheckDeleted, naming it as `gone`
// says), any other failure or an answer naming no or another id is an error
// that keeps the state. Else the answer is copied by `fields`, the id set,
// and `then(data, meta, answer)` does what is special about the type; its
// error ends the read.
template <class Record, class Fields, class Then>
base::Status ReadCloudObject(framework::ResourceData& data, const std::any& meta,
                             const CloudObjectShape& shape, const Fields& fields, Then then) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  framework::Log(Describe(shape.will_read, data));

  data.Partial(true);
  const std::string id = data.Id();
  const std::string path = CloudObjectPath(shape, data);
  Record answer;
  base::Status got = (*client)->Get(path, &answer);
  // Gone: the host plans it anew.
  if (apiclient::HasAPICode(got, 404)) {
    return CheckDeleted(data, got, path, Describe(shape.gone, data));
  }
  if (!got.ok()) return CallFailed(shape.read_failed, path, got);
  // Recording another id than the one asked for would orphan the object.
  base::Status same = CheckAnswerId(id, answer.Id, shape.noun, path);
  if (!same.ok()) return same;

  CopyFields(data, answer, fields);
  data.SetId(CloudIdText(answer.Id));
  base::Status special = then(data, meta, answer);
  if (!special.ok()) return special;
  data.Partial(false);
  framework::Log(base::Format(shape.read_done, {apiclient::record::Text(answer)}));
  return {};
}

// ReadCloudObject as a type's read callback.
template <class Record, class Fields, class Then>
framework::CrudFunc ReadCloudObjectFunc(const CloudObjectShape& shape, Fields fields, Then then) {
  return [&shape, fields, then](framework::ResourceData& data, const std::any& meta) {
    return ReadCloudObject<Record>(data, meta, shape, fields, then);
  };
}

// The delete callback of a cloud object: a DELETE answered 404 means it is
// gone already. An object the API removes asynchronously is then polled
// while it is `deleting` until it answers 404 (reported as `deleted`), for
// as long as the type's delete timeout allows; "[DEBUG] <noun> id <id> on
// project <project> deleted" is logged when it is found gone, and nothing
// is waited for after a 404. On success the id is cleared.
template <class Record>
base::Status DeleteCloudObject(framework::ResourceData& data, const std::any& meta,
                               const CloudObjectShape& shape) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  framework::Log(Describe(shape.will_delete, data));

  const std::string path = CloudObjectPath(shape, data);
  base::Status deleted = (*client)->Delete(path, nullptr);
  const bool gone_already = apiclient::HasAPICode(deleted, 404);
  if (!deleted.ok() && !gone_already) return CallFailed(shape.delete_failed, path, deleted);
  if constexpr (kHasStatus<Record>) {
    if (!shape.deleting.empty()) {
      const std::string id = data.Id();
      const std::string gone_log = base::Format("[DEBUG] %s id %s on project %s deleted",
                                                {shape.noun, id, data.GetString("project_id")});
      if (gone_already) {
        framework::Log(gone_log);
        data.SetId("");
        return {};
      }
      if (!shape.deleting_log.empty()) framework::Log(Describe(shape.deleting_log, data));
      base::Result<std::any> gone = WaitForApiState(
          {std::string(shape.deleting)}, {std::string(shape.deleted)},
          PollCloudObject<Record>(*client, path, id, std::string(shape.noun),
                                  "[DEBUG] Pending " + std::string(shape.title) + ": %s",
                                  std::string(shape.deleted), gone_log),
          data.WaitLimitFor(framework::Operation::kDelete));
      if (!gone.ok()) {
        return base::Status::Error(
            Describe(shape.delete_wait_failed, data, gone.status().message()));
      }
    }
  }
  framework::Log(Describe(shape.deleted_log, data));
  data.SetId("");
  return {};
}

// DeleteCloudObject as a type's delete callback.
template <class Record>
framework::CrudFunc DeleteCloudObjectFunc(const CloudObjectShape& shape) {
  return [&shape](framework::ResourceData& data, const std::any& meta) {
    return DeleteCloudObject<Record>(data, meta, shape);
  };
}

// Where a data source of the project's regions reads, and what it says.
struct CloudReadShape {
  std::string_view path = {};         // to CloudPath
  std::string_view will_read = {};    // filled by Describe
  std::string_view read_failed = {};  // the path and the error
  std::string_view id = {};           // the id it records, filled by Describe
};

// The read of such a data source, in partial mode: GET the path into an
// `Answer`, let `copy(data, answer)` set the attributes, record the id.
template <class Answer, class Copy>
base::Status ReadCloudData(framework::ResourceData& data, const std::any& meta,
                           const CloudReadShape& shape, Copy copy) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  framework::Log(Describe(shape.will_read, data));

  data.Partial(true);
  const std::string path = CloudPath(shape.path, data);
  Answer answer;
  base::Status got = (*client)->Get(path, &answer);
  if (!got.ok()) return CallFailed(shape.read_failed, path, got);
  copy(data, answer);
  data.Partial(false);
  data.SetId(Describe(shape.id, data));
  return {};
}

// ReadCloudData as a data source's read callback.
template <class Answer, class Copy>
framework::CrudFunc ReadCloudDataFunc(const CloudReadShape& shape, Copy copy) {
  return [&shape, copy](framework::ResourceData& data, const std::any& meta) {
    return ReadCloudData<Answer>(data, meta, shape, copy);
  };
}

}  // namespace zelt

#endif  // ZELT_ZELT_CLOUD_CLOUD_OBJECT_H_
