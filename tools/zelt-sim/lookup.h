// Lookups shared by the API families: an object named in the path, found
// or answered with the API's 404, and the id lists that list calls answer.
#ifndef ZELTSIM_LOOKUP_H_
#define ZELTSIM_LOOKUP_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "zelt-sim/request.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {

// The object a path names, or the answer to give when there is none:
//   Found<Json> farm = FindTcpFarm(*service, req);
//   if (!farm.ok()) return farm.refusal();
template <class T>
class Found {
 public:
  Found(T& object) : object_(&object) {}                            // NOLINT: implicit by design
  Found(SimResponse refusal) : refusal_(std::move(refusal)) {}      // NOLINT: implicit by design

  bool ok() const { return object_ != nullptr; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  const SimResponse& refusal() const { return refusal_; }

 private:
  T* object_ = nullptr;
  SimResponse refusal_;
};

// The service named by path parameter `param`; a service the account does
// not hold is the API's 404 for a service.
template <class Map>
Found<typename Map::mapped_type> FindService(Map& services, const SimRequest& req,
                                             const char* param) {
  const std::string& name = req.Param(param);
  auto it = services.find(name);
  if (it == services.end()) return ErrorReply(404, "This service does not exist: " + name);
  return it->second;
}

// The object with the decimal id in path parameter `param`; else a 404
// naming `what` and the id as given.
template <class Value>
Found<Value> FindNumbered(std::map<int64_t, Value>& items, const SimRequest& req,
                          const char* param, const std::string& what) {
  int64_t id = 0;
  auto it = ParseId(req.Param(param), &id) ? items.find(id) : items.end();
  if (it == items.end()) return NotFound(what + " " + req.Param(param));
  return it->second;
}

// The keys of a map as a JSON list, in order: names or ids.
template <class Map>
Json Keys(const Map& items) {
  Json keys = Json::array();
  for (const auto& entry : items) keys.push_back(entry.first);
  return keys;
}

}  // namespace zeltsim

#endif  // ZELTSIM_LOOKUP_H_
