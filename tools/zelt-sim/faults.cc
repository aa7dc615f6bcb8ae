#include "zelt-sim/faults.h"

#include <set>

namespace zeltsim {
namespace {

const std::set<std::string>& Kinds() {
  static const std::set<std::string> kinds = {"status", "delay",      "drop",
                                              "zero_id", "hide_new",  "stuck",
                                              "task_fails", "malformed", "oversized"};
  return kinds;
}

// Checks a kind's own settings and fills their defaults.
base::Status CheckParams(const std::string& kind, Json& p) {
  auto int_param = [&](const char* key, int64_t fallback, int64_t lo,
                       int64_t hi) -> base::Status {
    if (!p.contains(key)) {
      p[key] = fallback;
      return {};
    }
    if (!p[key].is_number_integer() || p[key].get<int64_t>() < lo || p[key].get<int64_t>() > hi) {
      return base::Status::Error(std::string("fault ") + kind + ": \"" + key +
                                 "\" must be an integer in " + std::to_string(lo) + ".." +
                                 std::to_string(hi));
    }
    return {};
  };
  auto string_param = [&](const char* key, const char* fallback) -> base::Status {
    if (!p.contains(key)) {
      if (fallback != nullptr) p[key] = fallback;
      return {};
    }
    if (!p[key].is_string()) {
      return base::Status::Error(std::string("fault ") + kind + ": \"" + key +
                                 "\" must be a string");
    }
    return {};
  };
  if (kind == "status") {
    // 1xx answers are interim in HTTP: a client would wait for another.
    if (auto s = int_param("status", 500, 200, 599); !s.ok()) return s;
    return string_param("message", "Internal server error (injected)");
  }
  if (kind == "delay") return int_param("ms", 1000, 0, 3600 * 1000);
  if (kind == "zero_id") return string_param("field", "id");
  if (kind == "hide_new") {
    if (auto s = int_param("reads", 1, 0, 1000000); !s.ok()) return s;
    return string_param("field", nullptr);
  }
  if (kind == "stuck") return string_param("state", "");
  if (kind == "task_fails") return string_param("state", "error");
  if (kind == "malformed") return string_param("body", nullptr);
  if (kind == "oversized") return int_param("bytes", 8 << 20, 0, 256 << 20);
  return {};
}

bool GlobAt(std::string_view pattern, std::string_view path) {
  while (!pattern.empty()) {
    if (pattern.substr(0, 2) == "**") {
      std::string_view rest = pattern.substr(2);
      for (size_t i = 0; i <= path.size(); ++i) {
        if (GlobAt(rest, path.substr(i))) return true;
      }
      return false;
    }
    if (pattern.front() == '*') {
      std::string_view rest = pattern.substr(1);
      for (size_t i = 0; i <= path.size(); ++i) {
        if (GlobAt(rest, path.substr(i))) return true;
        if (i < path.size() && path[i] == '/') break;
      }
      return false;
    }
    if (path.empty() || path.front() != pattern.front()) return false;
    pattern.remove_prefix(1);
    path.remove_prefix(1);
  }
  return path.empty();
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view path) { return GlobAt(pattern, path); }

base::Result<int> FaultTable::Add(const Json& definition) {
  if (!definition.is_object()) return base::Status::Error("a fault must be a JSON object");
  Rule rule;
  rule.params = definition;
  auto text = [&](const char* key, const char* fallback, std::string* out) -> bool {
    if (!definition.contains(key)) {
      if (fallback == nullptr) return false;
      *out = fallback;
      return true;
    }
    if (!definition[key].is_string()) return false;
    *out = definition[key].get<std::string>();
    return true;
  };
  if (!text("kind", nullptr, &rule.kind) || Kinds().count(rule.kind) == 0) {
    return base::Status::Error("a fault needs a \"kind\": status, delay, drop, zero_id, "
                               "hide_new, stuck, task_fails, malformed or oversized");
  }
  if (!text("path", nullptr, &rule.path) || rule.path.empty() || rule.path.front() != '/') {
    return base::Status::Error("a fault needs a \"path\" pattern starting with \"/\"");
  }
  if (!text("method", "*", &rule.method)) {
    return base::Status::Error("a fault's \"method\" must be a string");
  }
  for (const char* key : {"times", "after"}) {
    if (!definition.contains(key)) continue;
    if (!definition[key].is_number_integer() || definition[key].get<int64_t>() < 0 ||
        definition[key].get<int64_t>() > 1000000000) {
      return base::Status::Error(std::string("a fault's \"") + key +
                                 "\" must be a non-negative integer");
    }
    (std::string(key) == "times" ? rule.times : rule.after) = definition[key].get<int>();
  }
  if (base::Status s = CheckParams(rule.kind, rule.params); !s.ok()) return s;
  std::lock_guard<std::mutex> lock(mu_);
  rule.id = next_id_++;
  rule.params["id"] = rule.id;
  rules_.push_back(std::move(rule));
  return rules_.back().id;
}

bool FaultTable::Remove(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->id == id) {
      rules_.erase(it);
      return true;
    }
  }
  return false;
}

void FaultTable::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.clear();
  hidden_.clear();
}

Json FaultTable::List() const {
  std::lock_guard<std::mutex> lock(mu_);
  Json out = Json::array();
  for (const Rule& rule : rules_) {
    Json item = rule.params;
    item["matched"] = rule.matched;
    item["fired"] = rule.fired;
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<FiredFault> FaultTable::Fire(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<FiredFault> fired;
  for (Rule& rule : rules_) {
    if (rule.method != "*" && rule.method != method) continue;
    if (!GlobMatch(rule.path, path)) continue;
    ++rule.matched;
    if (rule.matched <= rule.after) continue;
    if (rule.times >= 0 && rule.fired >= rule.times) continue;
    ++rule.fired;
    fired.push_back(FiredFault{rule.id, rule.kind, rule.params});
  }
  return fired;
}

void FaultTable::Hide(const std::string& path, int reads) {
  if (reads <= 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  hidden_[path] = reads;
}

bool FaultTable::ConsumeHidden(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = hidden_.find(path);
  if (it == hidden_.end()) return false;
  if (--it->second <= 0) hidden_.erase(it);
  return true;
}

}  // namespace zeltsim
