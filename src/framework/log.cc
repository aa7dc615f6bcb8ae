/*
 * Writes log lines to standard error, or to a test sink, when the tag at their start reaches the
 * current level. Level and sink live in one shared state under one mutex; the level comes from the
 * environment when that state is first used.
 */
#include "framework/log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace framework {
namespace {

LogLevel ParseLevel(const char* text) {
  if (text == nullptr || *text == '\0') return LogLevel::kOff;
  std::string v(text);
  for (auto& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (v == "TRACE" || v == "JSON") return LogLevel::kTrace;
  if (v == "DEBUG") return LogLevel::kDebug;
  if (v == "INFO") return LogLevel::kInfo;
  if (v == "WARN") return LogLevel::kWarn;
  if (v == "ERROR") return LogLevel::kError;
  if (v == "OFF") return LogLevel::kOff;
  return LogLevel::kTrace;  // the host treats other values as "everything"
}

// An empty TF_LOG_PROVIDER counts as unset, but OFF there silences the log even when TF_LOG is
// TRACE.
LogLevel EnvironmentLevel() {
  const char* provider = std::getenv("TF_LOG_PROVIDER");
  if (provider != nullptr && *provider != '\0') return ParseLevel(provider);
  return ParseLevel(std::getenv("TF_LOG"));
}

LogLevel LineLevel(std::string_view line) {
  static constexpr std::pair<std::string_view, LogLevel> kTags[] = {
      {"[TRACE]", LogLevel::kTrace}, {"[DEBUG]", LogLevel::kDebug},
      {"[INFO]", LogLevel::kInfo},   {"[WARN]", LogLevel::kWarn},
      {"[ERROR]", LogLevel::kError},
  };
  for (const auto& [tag, level] : kTags) {
    // The tag must match exactly at the very start: "[debug] x" counts as INFO.
    if (line.substr(0, tag.size()) == tag) return level;
  }
  return LogLevel::kInfo;
}

struct LogState {
  std::mutex mu;
  LogSink sink;
  LogLevel level = EnvironmentLevel();
};

LogState& State() {
  static LogState* state = new LogState;  // never destroyed: logging may run at exit
  return *state;
}

}  // namespace

LogLevel CurrentLogLevel() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.level;
}

bool LogEnabled(LogLevel level) {
  // Without the first test, kOff would count as enabled while logging is off, as it equals the
  // level.
  return level != LogLevel::kOff && level >= CurrentLogLevel();
}

void Log(std::string_view line) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  const LogLevel level = LineLevel(line);
  if (s.level == LogLevel::kOff || level < s.level) return;
  if (s.sink) {
    // Runs with the mutex held, so a sink must not log or replace itself: the lock isn't
    // recursive.
    s.sink(line);
    return;
  }
  std::string out(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void SetLogSinkForTesting(LogSink sink, LogLevel level) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // Tests the sink before the next line moves it away.
  s.level = sink ? level : EnvironmentLevel();
  s.sink = std::move(sink);
}

}  // namespace framework
