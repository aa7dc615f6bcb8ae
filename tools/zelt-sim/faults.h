// Fault injection. A rule names a method ("*" for any), a path pattern and
// a kind; it fires for matching requests, optionally only after the first
// `after` matches and only `times` times. Patterns are matched against the
// API path as sent (without "/1.0" and the query): "*" stands for any text
// within one segment, "**" for any text across segments.
#ifndef ZELTSIM_FAULTS_H_
#define ZELTSIM_FAULTS_H_

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"
#include "zelt-sim/request.h"

namespace zeltsim {

// Kinds: "status", "delay", "drop", "zero_id", "hide_new", "stuck",
// "task_fails", "malformed", "oversized" (tools/zelt-sim/README.md).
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
    std::string path;
    std::string kind;
    Json params;
    int times = -1;  // -1: unlimited
    int after = 0;
    int matched = 0;
    int fired = 0;
  };

  mutable std::mutex mu_;
  std::vector<Rule> rules_;
  std::map<std::string, int> hidden_;
  int next_id_ = 1;
};

}  // namespace zeltsim

#endif  // ZELTSIM_FAULTS_H_
