/*
 * Gives handlers their lookups on a request and builds the answers they return. Lookups scan in
 * order and take the first match. Errors are built in layers, NotFound on ErrorReply on JsonReply,
 * so they share one body shape and one way of writing JSON.
 */
#include "zelt-sim/request.h"

#include <strings.h>

#include <atomic>

#include "zelt-sim/text_util.h"

namespace zeltsim {

// An absent header and an empty one both give ""; HasHeader tells them apart.
std::string SimRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

bool SimRequest::HasHeader(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

std::optional<std::string> SimRequest::QueryParam(const std::string& key) const {
  for (const auto& [k, v] : ParseQuery(query)) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// The pointer leads into faults and is valid only while that vector is unchanged.
const FiredFault* SimRequest::Fault(const std::string& kind) const {
  for (const auto& fault : faults) {
    if (fault.kind == kind) return &fault;
  }
  return nullptr;
}

// Nothing means no such fault; a fault without a "state" gives "", which is a different answer.
std::optional<std::string> SimRequest::StuckState() const {
  if (const FiredFault* f = Fault("stuck")) return f->params.value("state", "");
  return std::nullopt;
}

SimResponse JsonReply(const Json& body, int status) {
  SimResponse response;
  response.status = status;
  // Texts from fixtures may hold invalid UTF-8; answer them rather than fail.
  response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return response;
}

SimResponse ErrorReply(int status, const std::string& message) {
  return JsonReply(Json{{"message", message}}, status);
}

SimResponse NotFound(const std::string& what) {
  return ErrorReply(404, "The requested object (" + what + ") does not exist");
}

SimResponse WithQueryId(SimResponse response) {
  // Shared by all callers and atomic, so answers built on several threads at once still get
  // different numbers.
  static std::atomic<int64_t> counter{1};
  response.headers.emplace_back("X-Zelt-QueryID",
                                "EU.zelt-sim." + std::to_string(counter++) + "." + RandomAlnum(10));
  return response;
}

}  // namespace zeltsim
