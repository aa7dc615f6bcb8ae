// One HTTP exchange as the simulator sees it, independent of the network
// library: the handlers of every API family work on these two records.
#ifndef ZELTSIM_REQUEST_H_
#define ZELTSIM_REQUEST_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zeltsim {

using Json = nlohmann::json;

// A fault rule that fires for one request (faults.h holds the rules).
struct FiredFault {
  int rule_id = 0;
  std::string kind;
  Json params;  // the rule's own settings, e.g. {"status": 503}
};

struct SimRequest {
  std::string method;  // upper case, as sent
  std::string target;  // raw request target: "/1.0/auth/time?x=1"
  std::string path;    // target without the root "/1.0" and the query, still escaped
  std::string query;   // raw query text without "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Scheme and authority the client addressed, e.g. "https://eu.api.zelt.com";
  // the client signs origin + target, so the check must use the same text.
  std::string origin;
  bool peer_is_loopback = false;
  bool via_proxy = false;

  // Filled while the request is dispatched.
  std::map<std::string, std::string> params;  // route captures, percent-decoded
  std::vector<FiredFault> faults;             // faults that fire for this request

  // Case-insensitive header lookup; empty when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  // Decoded value of a query key, or nothing.
  std::optional<std::string> QueryParam(const std::string& key) const;
  const std::string& Param(const std::string& name) const { return params.at(name); }
  // The fired fault of `kind`, or nullptr.
  const FiredFault* Fault(const std::string& kind) const;
  // With a "stuck" fault: the state to report ("" keeps the current one).
  std::optional<std::string> StuckState() const;
};

struct SimResponse {
  int status = 200;
  std::string body;  // sent as application/json unless content_type says otherwise
  std::string content_type = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  bool drop_connection = false;  // close without answering (transport failure)
  // Send the status line, the headers (with the whole body's length) and
  // only this many body bytes, then close: an answer cut off on the way.
  std::optional<size_t> cut_body_at;
  int64_t answer_delay_ms = 0;   // wait this long after the request was journaled
  bool shutdown_after = false;   // stop the simulator once this answer is sent
};

// A JSON answer with the given status.
SimResponse JsonReply(const Json& body, int status = 200);
// The error shape of every failed call: {"message": ...}.
SimResponse ErrorReply(int status, const std::string& message);
// 404 for an object that does not exist.
SimResponse NotFound(const std::string& what);
// The answer with a fresh "X-Zelt-QueryID" header, as every API answer has.
SimResponse WithQueryId(SimResponse response);

}  // namespace zeltsim

#endif  // ZELTSIM_REQUEST_H_
