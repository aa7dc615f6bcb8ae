/*
 * Keeps a table of fault rules and decides which of them fire for a request. Add turns a JSON
 * definition into a checked rule with its defaults filled in. Fire then walks the rules in the
 * order they were added, testing method, path, skipped matches, rate and remaining uses, and
 * reports the ones left over. Hide and ConsumeHidden keep a separate countdown per path. One mutex
 * guards rules, counters and countdowns, so FaultTable's public methods can be called from several
 * threads.
 */
#include "zelt-sim/faults.h"

#include <set>

namespace zeltsim {
namespace {

constexpr char kKindList[] =
    "status, delay, drop_before, delay_after, drop_after, cut_after, status_after, zero_id, hide_new, stuck, "
    "task_fails, malformed or oversized";

// Add accepts only the kinds in this set. A new kind also belongs in kKindList, which is just the
// error text, and in CheckParams if it has settings.
const std::set<std::string>& Kinds() {
  static const std::set<std::string> kinds = {
      "status",  "delay",    "drop_before", "delay_after", "drop_after", "cut_after", "status_after",
      "zero_id", "hide_new", "stuck",       "task_fails",  "malformed",  "oversized"};
  return kinds;
}

// SplitMix64: a small, well-mixed step from one 64-bit state to the next.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// FNV-1a over a text.
uint64_t HashText(std::string_view text) {
  uint64_t h = 0xCBF29CE484222325ull;
  // Reading the text as unsigned char keeps bytes from 0x80 up from being sign-extended into the
  // high bits, so a seed draws alike on every platform.
  for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

// Checks a kind's own settings and fills their defaults.
base::Status CheckParams(const std::string& kind, Json& p) {
  // Writes the default into `p` itself, so the stored rule and List show the value in force. Every
  // `lo` passed below is zero or more, which also rejects unsigned values too large for int64_t,
  // as they turn negative when read.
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
      // A null fallback marks an optional setting: it stays absent from the rule instead of
      // getting a default.
      if (fallback != nullptr) p[key] = fallback;
      return {};
    }
    if (!p[key].is_string()) {
      return base::Status::Error(std::string("fault ") + kind + ": \"" + key +
                                 "\" must be a string");
    }
    return {};
  };
  if (kind == "status" || kind == "status_after") {
    // 1xx answers are interim in HTTP: a client would wait for another.
    if (auto s = int_param("status", 500, 200, 599); !s.ok()) return s;
    return string_param("message", "Internal server error (injected)");
  }
  if (kind == "delay" || kind == "delay_after") return int_param("ms", 1000, 0, 3600 * 1000);
  if (kind == "cut_after") {
    // Body bytes sent before the cut; by default half of the answer.
    if (!p.contains("bytes")) return {};
    return int_param("bytes", 0, 0, 256 << 20);
  }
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
    return base::Status::Error(std::string("a fault needs a \"kind\": ") + kKindList);
  }
  // A single path is wrapped in a list so that one loop checks both forms. A missing path becomes
  // null and fails the string check there.
  const Json paths = definition.contains("path") && definition["path"].is_array()
                         ? definition["path"]
                         : Json::array({definition.value("path", Json())});
  for (const Json& path : paths) {
    if (!path.is_string() || path.get<std::string>().empty() ||
        path.get<std::string>().front() != '/') {
      return base::Status::Error(
          "a fault needs a \"path\": a pattern starting with \"/\", or a list of them");
    }
    rule.paths.push_back(path.get<std::string>());
  }
  if (rule.paths.empty()) return base::Status::Error("a fault's \"path\" list is empty");
  if (!text("method", "*", &rule.method)) {
    return base::Status::Error("a fault's \"method\" must be a string");
  }
  // The upper limit keeps both counts within int. A negative `times` is refused, so a rule is
  // unlimited only when the member is left out; 0 means it never fires.
  for (const char* key : {"times", "after"}) {
    if (!definition.contains(key)) continue;
    if (!definition[key].is_number_integer() || definition[key].get<int64_t>() < 0 ||
        definition[key].get<int64_t>() > 1000000000) {
      return base::Status::Error(std::string("a fault's \"") + key +
                                 "\" must be a non-negative integer");
    }
    (std::string(key) == "times" ? rule.times : rule.after) = definition[key].get<int>();
  }
  if (definition.contains("rate")) {
    const Json& rate = definition["rate"];
    if (!rate.is_number() || rate.get<double>() < 0 || rate.get<double>() > 1) {
      return base::Status::Error("a fault's \"rate\" must be a number in 0..1");
    }
    rule.rate = rate.get<double>();
  }
  if (definition.contains("seed")) {
    if (!definition["seed"].is_number_integer()) {
      return base::Status::Error("a fault's \"seed\" must be an integer");
    }
    // Unsigned values are read as such to keep seeds above the int64_t range intact; a negative
    // seed wraps, so -1 becomes 2^64 - 1.
    rule.seed = definition["seed"].is_number_unsigned()
                    ? definition["seed"].get<uint64_t>()
                    : static_cast<uint64_t>(definition["seed"].get<int64_t>());
  }
  if (base::Status s = CheckParams(rule.kind, rule.params); !s.ok()) return s;
  // All checks are done by now, so a refused definition uses up no id and leaves the table
  // unchanged.
  std::lock_guard<std::mutex> lock(mu_);
  rule.id = next_id_++;
  // Replaces any "id" the definition brought along, so List shows the one that Remove accepts.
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

// next_id_ is left alone, so an id handed out before the clear can't come to mean a newer rule.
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

bool FaultTable::Draw(Rule& rule, const std::string& method, const std::string& path) {
  if (rule.rate >= 1) return true;
  const std::string key = method + " " + path;
  const uint64_t n = rule.draws[key]++;
  // Seed and key are mixed before the draw number is added, then mixed again, so successive draws
  // for one key don't follow a simple step. Rate 0 never fires, since no fraction is below 0.
  const uint64_t x = Mix(Mix(rule.seed ^ HashText(key)) + n);
  // The top 53 bits as a fraction in [0, 1).
  return static_cast<double>(x >> 11) * 0x1.0p-53 < rule.rate;
}

std::vector<FiredFault> FaultTable::Fire(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<FiredFault> fired;
  for (Rule& rule : rules_) {
    if (rule.method != "*" && rule.method != method) continue;
    bool matches = false;
    for (const std::string& pattern : rule.paths) matches = matches || GlobMatch(pattern, path);
    if (!matches) continue;
    ++rule.matched;
    // The match is counted first: with `after` 2, matches 1 and 2 are skipped and the third is the
    // first that can fire.
    if (rule.matched <= rule.after) continue;
    // Drawing before the `times` check means a used-up rule still advances its draw numbers; only
    // a real firing raises `fired`.
    if (!Draw(rule, method, path)) continue;
    if (rule.times >= 0 && rule.fired >= rule.times) continue;
    ++rule.fired;
    fired.push_back(FiredFault{rule.id, rule.kind, rule.params});
  }
  return fired;
}

void FaultTable::Hide(const std::string& path, int reads) {
  if (reads <= 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Sets the count anew rather than adding to what was left for the path.
  hidden_[path] = reads;
}

bool FaultTable::ConsumeHidden(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = hidden_.find(path);
  if (it == hidden_.end()) return false;
  // With 2 reads, the first call leaves 1, the second reaches 0 and drops the entry, and both
  // return true; the third finds nothing.
  if (--it->second <= 0) hidden_.erase(it);
  return true;
}

}  // namespace zeltsim
