// What the public-cloud types share: the project attribute, the test of the
// ids the API answers, and the objects the API builds and removes
// asynchronously (networks, users): their create records the id before it
// waits for the object to be built, their delete waits for it to be gone
// unless the DELETE already answers 404.
//
//   {"project_id", zelt::CloudProjectIdAttribute("The project that owns the network.")},
//
//   CloudNetworkPrivate network;
//   return zelt::CreateCloudObject(data, client, {.path = path, .body = &sent, ...}, &network);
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
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/state_waiter.h"
#include "framework/value.h"
#include "zelt/api_wait.h"
#include "zelt/call_outcome.h"
#include "zelt/helpers.h"
#include "zelt/path.h"

namespace zelt {

// `project_id`: required, forces replacement, and taken from ZELT_PROJECT_ID
// when the configuration leaves it out and the variable is not empty; else
// `fallback` (no value at all unless given).
// The `config { }` of a list of a project's objects for `terraform query`:
// `project_id` and `more`.
framework::SchemaMap CloudProjectListConfig(framework::SchemaMap more = {});

framework::Attribute CloudProjectIdAttribute(
    std::string description, std::optional<framework::Value> fallback = std::nullopt);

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

// What an asynchronous cloud object's callbacks say of it: `noun` in
// messages and checks ("private network"), `title` in log lines ("Private
// Network": "[DEBUG] Pending Private Network: ...").
struct CloudObjectKind {
  std::string_view noun;
  std::string_view title;
};

// The create of an asynchronous cloud object: POST `body` to `path` (the
// project's list of such objects) as PostNewObject does, record the id the
// answer names, then wait while the object is in a `pending` state until it
// reaches a `target` one, for as long as the type's create timeout allows.
// With the id recorded, a wait that fails leaves a
// tainted object that the next apply replaces, rather than an object nobody
// knows about. A failed call reads as `call_failed` says, with the path,
// the body's text form and the error: "calling %s with params %s:\n\t %q";
// a failed wait "waiting for <noun> (<body_text>): <error>".
struct CloudObjectCreate {
  CloudObjectKind kind;
  std::string path;
  apiclient::RequestBody body;
  std::string body_text;  // the body's text form
  std::string like;       // what to look for in the list (MaybeCreatedError)
  std::string_view call_failed;
  std::vector<std::string> pending;
  std::vector<std::string> target;
};
template <class Record>
base::Status CreateCloudObject(framework::ResourceData& data, apiclient::Client& client,
                               const CloudObjectCreate& create, Record* answer) {
  base::Status posted = PostNewObject(
      client, {.path = create.path,
               .body = create.body,
               .answer = answer,
               .answer_names_it = [&] { return NamesCloudObject(CloudIdText(answer->Id)); },
               .noun = create.kind.noun,
               .like = create.like,
               .failed = [&](const base::Status& error) {
                 return base::Status::Error(base::Format(
                     create.call_failed, {create.path, create.body_text, error.message()}));
               }});
  if (!posted.ok()) return posted;
  const std::string answered = apiclient::record::Text(*answer);
  framework::Log(base::Format("[DEBUG] Waiting for %s %s:", {create.kind.title, answered}));

  const std::string id = CloudIdText(answer->Id);
  data.SetId(id);  // the object exists from here on
  base::Result<std::any> built = WaitForApiState(
      create.pending, create.target,
      PollCloudObject<Record>(&client, create.path + "/" + EscapePathSegment(id), id,
                              std::string(create.kind.noun),
                              "[DEBUG] Pending " + std::string(create.kind.title) + ": %s"),
      data.WaitLimitFor(framework::Operation::kCreate));
  if (!built.ok()) {
    return base::Status::Error(base::Format("waiting for %s (%s): %s",
                                            {create.kind.noun, create.body_text,
                                             built.status().message()}));
  }
  framework::Log(base::Format("[DEBUG] Created %s %s", {create.kind.title, answered}));
  return {};
}

// The delete of an asynchronous cloud object at `path`: a DELETE answered
// 404 means it is gone already and nothing is waited for; otherwise the
// object is polled while it is in a `pending` state until it answers 404
// (reported as the `target` state), for as long as the type's delete
// timeout allows. Either way "[DEBUG] <noun> id <id> on
// project <project> deleted" is logged when it is found gone; a refused
// DELETE reads as `call_failed` says with the path and the error
// ("calling %s:\n\t %q"), a failed wait is `wait_failed(error)`. Around
// the wait it logs `waiting_log` (when not empty) and `done_log`, and on
// success the id is cleared.
struct CloudObjectDelete {
  CloudObjectKind kind;
  std::string path;
  std::string id;
  std::string project;
  std::vector<std::string> pending;
  std::vector<std::string> target;
  std::string_view call_failed;
  std::function<base::Status(const base::Status&)> wait_failed;
  std::string waiting_log = {};
  std::string done_log;
};
template <class Record>
base::Status DeleteCloudObject(framework::ResourceData& data, apiclient::Client& client,
                               const CloudObjectDelete& del) {
  const std::string gone_log = base::Format("[DEBUG] %s id %s on project %s deleted",
                                            {del.kind.noun, del.id, del.project});
  base::Status deleted = client.Delete(del.path, nullptr);
  if (apiclient::HasAPICode(deleted, 404)) {
    framework::Log(gone_log);
    data.SetId("");
    return {};
  }
  if (!deleted.ok()) {
    return base::Status::Error(base::Format(del.call_failed, {del.path, deleted.message()}));
  }
  if (!del.waiting_log.empty()) framework::Log(del.waiting_log);

  base::Result<std::any> gone = WaitForApiState(
      del.pending, del.target,
      PollCloudObject<Record>(&client, del.path, del.id, std::string(del.kind.noun),
                              "[DEBUG] Pending " + std::string(del.kind.title) + ": %s",
                              del.target.front(), gone_log),
      data.WaitLimitFor(framework::Operation::kDelete));
  if (!gone.ok()) return del.wait_failed(gone.status());

  framework::Log(del.done_log);
  data.SetId("");
  return {};
}

}  // namespace zelt

#endif  // ZELT_ZELT_CLOUD_CLOUD_OBJECT_H_
