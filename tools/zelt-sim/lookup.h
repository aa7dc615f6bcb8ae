// Lookups shared by the API families: an account's service named in the
// path, a numbered object under it, and the id lists that list calls answer.
#ifndef ZELTSIM_LOOKUP_H_
#define ZELTSIM_LOOKUP_H_

#include <cstdint>
#include <map>
#include <string>

#include "zelt-sim/request.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {

// The service named by path parameter `param`, or nullptr with the API's
// 404 for a service the account does not hold in *refusal.
template <class Map>
typename Map::mapped_type* FindService(Map& services, const SimRequest& req, const char* param,
                                       SimResponse* refusal) {
  const std::string& name = req.params.at(param);
  auto it = services.find(name);
  if (it == services.end()) {
    *refusal = ErrorReply(404, "This service does not exist: " + name);
    return nullptr;
  }
  return &it->second;
}

// The object with the decimal id in path parameter `param`, or nullptr
// with a 404 naming `what`.
template <class Value>
Value* FindNumbered(std::map<int64_t, Value>& items, const SimRequest& req, const char* param,
                    const std::string& what, SimResponse* refusal) {
  int64_t id = 0;
  auto it = ParseId(req.params.at(param), &id) ? items.find(id) : items.end();
  if (it == items.end()) {
    *refusal = NotFound(what + " " + req.params.at(param));
    return nullptr;
  }
  return &it->second;
}

// The keys of a map as a JSON list, in order: names or ids.
template <class Map>
Json Keys(const Map& items) {
  Json keys = Json::array();
  for (const auto& entry : items) keys.push_back(entry.first);
  return keys;
}

}  // namespace zeltsim

// In a handler taking `req`: `var` points at the service named by path
// parameter `param` in `services`, or the handler returns the 404.
#define ZELTSIM_SERVICE_OR_RETURN(var, services, param)           \
  ::zeltsim::SimResponse refusal;                                 \
  auto* var = ::zeltsim::FindService(services, req, param, &refusal); \
  if (var == nullptr) return refusal

#endif  // ZELTSIM_LOOKUP_H_
