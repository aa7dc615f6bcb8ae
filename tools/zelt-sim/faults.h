// Fault injection. A rule names a method ("*" for any), one path pattern or
// a list of them, and a kind; it fires for matching requests, optionally
// only after the first `after` matches, only `times` times, and only at a
// `rate` drawn from its `seed`. Patterns are matched against the API path as
// sent (without "/1.0" and the query): "*" stands for any text within one
// segment, "**" for any text across segments.
//
// A rate's draw for a request depends only on the seed, the request's
// method and path and how often the rule has seen that method and path
// before, so a seed replays the same faults on the same requests whatever
// other traffic runs at the same time.
#ifndef ZELTSIM_FAULTS_H_
#define ZELTSIM_FAULTS_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"
#include "zelt-sim/request.h"

namespace zeltsim {

// Kinds (tools/zelt-sim/README.md): before the request is executed "status",
// "delay", "drop_before"; after it "delay_after", "drop_after", "cut_after", "status_after";
// on the way the API answers "zero_id", "hide_new", "stuck", "task_fails",
// "malformed", "oversized".
bool GlobMatch(std::string_view pattern, std::string_view path);

class FaultTable {
 public:
  // Checks and adds one rule; returns its id.
  base::Result<int> Add(const Json& rule);
  bool Remove(int id);
  void Clear();
  Json List() const;

  // The rules that fire for one request, each counted as used.
  std::vector<FiredFault> Fire(const std::string& method, const std::string& path);

  // "hide_new": the next `reads` GETs of `path` answer 404.
  void Hide(const std::string& path, int reads);
  // True when this GET of `path` must answer 404 (and counts it).
  bool ConsumeHidden(const std::string& path);

 private:
  struct Rule {
    int id = 0;
    std::string method;
    std::vector<std::string> paths;
    std::string kind;
    Json params;
    int times = -1;  // -1: unlimited
    int after = 0;
    double rate = 1;
    uint64_t seed = 0;
    int matched = 0;
    int fired = 0;
    std::map<std::string, uint64_t> draws;  // per "METHOD path": draws made
  };
  static bool Draw(Rule& rule, const std::string& method, const std::string& path);

  mutable std::mutex mu_;
  std::vector<Rule> rules_;
  std::map<std::string, int> hidden_;
  int next_id_ = 1;
};

}  // namespace zeltsim

#endif  // ZELTSIM_FAULTS_H_
