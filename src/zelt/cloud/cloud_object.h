// What the public-cloud types share: the project attribute, the test of the
// ids the API answers, and the polling of objects the API creates and
// deletes asynchronously.
//
//   {"project_id", zelt::CloudProjectIdAttribute("The project that owns the network.")},
//
//   base::Result<std::any> done = zelt::WaitForCloudState(
//       {"BUILDING"}, {"ACTIVE"},
//       zelt::PollCloudObject<CloudNetworkPrivate>(
//           client, path, id, "private network", "[DEBUG] Pending Private Network: %s"));
#ifndef ZELT_ZELT_CLOUD_CLOUD_OBJECT_H_
#define ZELT_ZELT_CLOUD_CLOUD_OBJECT_H_

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apiclient/error.h"
#include "apiclient/record.h"
#include "apiclient/zelt.h"
#include "base/status.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/schema.h"
#include "framework/state_waiter.h"
#include "framework/value.h"
#include "zelt/helpers.h"
#include "zelt/import_id.h"

namespace zelt {

// `project_id`: required, forces replacement, and taken from ZELT_PROJECT_ID
// when the configuration leaves it out and the variable is not empty; else
// `fallback` (no value at all unless given).
framework::Attribute CloudProjectIdAttribute(
    std::string description, std::optional<framework::Value> fallback = std::nullopt);

// Runs the state waiter as every cloud object is waited for: the first poll
// after 10 s, then after 3 s, 6 s and 10 s each, for 10 minutes at most.
base::Result<std::any> WaitForCloudState(std::vector<std::string> pending,
                                         std::vector<std::string> target,
                                         framework::RefreshFunc refresh);

// Whether an id the API answered names an object: not empty, not "0" (an
// answer without one) and not a negative number, which no API hands out.
bool NamesCloudObject(std::string_view id);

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

}  // namespace zelt

#endif  // ZELT_ZELT_CLOUD_CLOUD_OBJECT_H_
