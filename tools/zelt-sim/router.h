// Maps method + API path onto handlers. Patterns are written the way the
// API documents its paths ("/domain/zone/{zone}/record/{id}"): each "{name}"
// captures one raw segment, percent-decoded, so "192.0.2.0%2F24" arrives as
// "192.0.2.0/24" while an unescaped "/" in a value simply matches no route.
#ifndef ZELTSIM_ROUTER_H_
#define ZELTSIM_ROUTER_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zelt-sim/request.h"

namespace zeltsim {

using Handler = std::function<SimResponse(SimRequest&)>;

class Router {
 public:
  void Add(const std::string& method, const std::string& pattern, Handler handler);

  // The handler for the request, with req.params filled; or the 404 (no such
  // path) or 405 (path known, method not) answer to give instead.
  struct Match {
    const Handler* handler = nullptr;
    std::optional<SimResponse> refusal;
  };
  Match Find(SimRequest& req) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;  // "{name}" or a literal
    Handler handler;
  };
  static bool Matches(const Route& route, const std::vector<std::string>& segments,
                      std::map<std::string, std::string>* params);
  std::vector<Route> routes_;
};

}  // namespace zeltsim

#endif  // ZELTSIM_ROUTER_H_
