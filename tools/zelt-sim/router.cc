/*
 * Keeps routes as split patterns and finds the handler for a request by comparing segment by
 * segment. Routes are tried in the order they were added, and the first one matching path and
 * method wins, so a literal path must be added before a pattern that also covers it.
 */
#include "zelt-sim/router.h"

#include <set>

#include "zelt-sim/text_util.h"

namespace zeltsim {

void Router::Add(const std::string& method, const std::string& pattern, Handler handler) {
  routes_.push_back(Route{method, SplitPath(pattern), std::move(handler)});
}

// Writes *params only on a full match. Literals are compared with the raw segment, so an escaped
// spelling of one does not match.
bool Router::Matches(const Route& route, const std::vector<std::string>& segments,
                     std::map<std::string, std::string>* params) {
  if (route.segments.size() != segments.size()) return false;
  std::map<std::string, std::string> captured;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string& want = route.segments[i];
    if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
      captured[want.substr(1, want.size() - 2)] = PercentDecode(segments[i]);
    } else if (want != segments[i]) {
      return false;
    }
  }
  *params = std::move(captured);
  return true;
}

Router::Match Router::Find(SimRequest& req) const {
  std::vector<std::string> segments = SplitPath(req.path);
  std::set<std::string> allowed;
  for (const Route& route : routes_) {
    std::map<std::string, std::string> params;
    if (!Matches(route, segments, &params)) continue;
    if (route.method == req.method) {
      req.params = std::move(params);
      // Points into routes_, so a later Add may leave it dangling; register all routes before
      // serving.
      return Match{&route.handler, std::nullopt};
    }
    // The path fits but not the method; the search goes on, since a later route may have it. The
    // set drops duplicates and sorts, giving for example "DELETE, GET".
    allowed.insert(route.method);
  }
  Match refused;
  if (allowed.empty()) {
    refused.refusal = ErrorReply(404, "Got an invalid (or empty) URL: " + req.path);
  } else {
    std::string allow;
    for (const std::string& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
    SimResponse r = ErrorReply(405, "Method " + req.method + " is not allowed on " + req.path);
    r.headers.emplace_back("Allow", allow);
    refused.refusal = std::move(r);
  }
  return refused;
}

}  // namespace zeltsim
