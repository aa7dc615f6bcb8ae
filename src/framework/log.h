// The provider's log. Lines start with a level tag ("[TRACE]", "[DEBUG]",
// "[INFO]", "[WARN]", "[ERROR]") and go to standard error, where the host
// collects them. Lines below the host's level (TF_LOG_PROVIDER, else
// TF_LOG) are dropped; an untagged line counts as INFO.
#ifndef ZELT_FRAMEWORK_LOG_H_
#define ZELT_FRAMEWORK_LOG_H_

#include <functional>
#include <string>
#include <string_view>

namespace framework {

enum class LogLevel { kTrace = 0, kDebug, kInfo, kWarn, kError, kOff };

// Writes one line such as "[DEBUG] Logged in on ZELT API".
void Log(std::string_view line);

// Whether lines of this level are written.
bool LogEnabled(LogLevel level);

// The level from the environment, read once on first use.
LogLevel CurrentLogLevel();

// Tests: send the lines that pass `level` to `sink` instead of standard
// error; an empty sink restores the environment's level and standard error.
using LogSink = std::function<void(std::string_view line)>;
void SetLogSinkForTesting(LogSink sink, LogLevel level = LogLevel::kTrace);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_LOG_H_
