/*
 * Runs one API call as a loop of tries: wait for a turn at the limiter, make the attempt, and let
 * RetryReason judge it, an empty reason ending the loop. Between tries it sleeps for the server's
 * Retry-After or else a jittered backoff. API errors met on the way go into a bounded process-wide
 * list, which APIErrorDetail later searches by message text to recover the method, path and query
 * id. That list, the limiter's next free turn and the random generator each sit behind a mutex of
 * their own, since concurrent calls share them.
 */
#include "zelt/call_policy.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>

#include "apiclient/error.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/stop.h"

namespace zelt {
namespace {

using Duration = base::Clock::Duration;

bool IsIdempotent(std::string_view method) {
  return method == "GET" || method == "PUT" || method == "DELETE";
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The error of the last try, saying how many were made; the payload stays,
// so callers still tell answers apart by their code.
base::Status GaveUp(const base::Status& last, int tries) {
  std::string text = base::Format("%s (gave up after %d tries)", {last.message(), static_cast<int64_t>(tries)});
  if (const apiclient::APIError* api = apiclient::AsAPIError(last)) {
    return base::Status::WithPayload(std::move(text), *api);
  }
  // The mark that nothing was sent has to survive the rewording too, or a later SentNothing test
  // on this status would lose it.
  if (apiclient::SentNothing(last)) return base::Status::WithPayload(std::move(text), apiclient::NothingSent{});
  return base::Status::Error(std::move(text));
}

struct RememberedError {
  std::string method;
  std::string path;
  apiclient::APIError error;
};

// The API errors answered lately, newest last. A diagnostic is made within
// moments of its error, so a short memory finds it.
class RecentErrors {
 public:
  void Add(RememberedError entry) {
    std::lock_guard<std::mutex> lock(mu_);
    entries_.push_back(std::move(entry));
    // Each Add brings in one entry and drops at most one, so the 257th pushes out the oldest.
    if (entries_.size() > kKept) entries_.pop_front();
  }

  std::optional<RememberedError> Find(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mu_);
    // Searches from the newest entry back, so when two answers have the same text, the later one
    // supplies the path and query id.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      const std::string own = it->error.Error();
      // Types embed the text as it is (%s) or quoted (%q).
      const std::string quoted = base::Format("%q", {own});
      // The quoted form is compared without its outer quotes, because the error may sit in the
      // middle of a longer quoted message, where only its escapes differ from the plain text.
      if (text.find(own) != std::string::npos ||
          text.find(std::string_view(quoted).substr(1, quoted.size() - 2)) != std::string::npos) {
        return *it;
      }
    }
    return std::nullopt;
  }

 private:
  static constexpr size_t kKept = 256;
  mutable std::mutex mu_;
  std::deque<RememberedError> entries_;
};

RecentErrors& Recent() {
  static RecentErrors* recent = new RecentErrors();  // never destroyed: callbacks may run at exit
  return *recent;
}

std::string DetailOf(std::string_view method, std::string_view path, const apiclient::APIError& error) {
  const std::string query = error.QueryID.empty() ? "no query id" : "query id " + error.QueryID;
  return base::Format("The Zelt API answered %s %s with HTTP %d (%s).",
                      {method, path, static_cast<int64_t>(error.Code), query});
}

}  // namespace

std::string RetryReason(std::string_view method, const apiclient::Exchange& exchange) {
  if (exchange.status.ok()) return "";
  if (const apiclient::APIError* api = apiclient::AsAPIError(exchange.status)) {
    // Tested before the method, so a POST answered 429 is retried as well, while the gateway codes
    // below stay limited to idempotent methods.
    if (api->Code == 429) return "429 Too Many Requests";
    if (!IsIdempotent(method)) return "";
    switch (api->Code) {
      case 502: return "502 Bad Gateway";
      case 503: return "503 Service Unavailable";
      case 504: return "504 Gateway Timeout";
      default: return "";
    }
  }
  // Only errors without an API answer get this far, since every branch above returns.
  if (apiclient::SentNothing(exchange.status) && IsIdempotent(method)) return "connection refused";
  return "";
}

std::optional<Duration> RetryAfterWait(std::string_view value, base::Clock::TimePoint now) {
  value = Trimmed(value);
  if (value.empty()) return std::nullopt;
  // The empty check above must come first: all_of holds for no characters, and the failed parse
  // would then be taken for a huge delay. A sign or a decimal point, as in "-5" or "1.5", falls
  // through to the date format, which rejects it.
  if (std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
    int64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // With digits only, the failure left is a number too large for int64_t. It counts as a very
    // long wait, which Run cuts to max_retry_after, rather than as no value at all.
    if (error != std::errc() || end != value.data() + value.size()) {
      return std::chrono::duration_cast<Duration>(std::chrono::hours(24 * 365));  // beyond any cap
    }
    return std::chrono::duration_cast<Duration>(std::chrono::seconds(seconds));
  }
  // An HTTP date, as "Sun, 06 Nov 1994 08:49:37 GMT".
  const std::string text(value);
  struct tm parts {};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  // Text left over after "GMT" makes the whole value invalid.
  if (end == nullptr || *end != '\0') return std::nullopt;
  // timegm reads the fields as UTC, whereas mktime would shift the wait by the local time zone.
  const time_t when = timegm(&parts);
  if (when == static_cast<time_t>(-1)) return std::nullopt;
  const auto at = std::chrono::system_clock::from_time_t(when);
  return std::max<Duration>(Duration::zero(), std::chrono::duration_cast<Duration>(at - now));
}

Duration BackoffWait(int retry, const RetrySettings& settings, double unit) {
  // Doubling past the cap is pointless and, long enough, would overflow.
  Duration ceiling = settings.first_backoff;
  // With the default 1 s and 30 s, retry 3 gives 8 s. Retry 5 doubles to 32 s and is cut to 30 s
  // below, so a unit of 0.5 then waits 15 s.
  for (int i = 0; i < retry && ceiling < settings.max_backoff; ++i) ceiling *= 2;
  ceiling = std::min(ceiling, settings.max_backoff);
  unit = std::clamp(unit, 0.0, 1.0);
  return Duration(static_cast<Duration::rep>(std::floor(static_cast<double>(ceiling.count()) * unit)));
}

// The rate is a divisor, so it must be above zero; 50 per second gives turns 20 ms apart.
RateLimiter::RateLimiter(double per_second, std::shared_ptr<base::Clock> clock)
    : interval_(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / per_second))),
      clock_(std::move(clock)) {}

base::Status RateLimiter::Acquire() {
  base::Clock::TimePoint turn;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The turn is reserved under the lock but slept for outside it, so other callers can queue
    // behind it meanwhile. With a 20 ms interval, three callers arriving together get turns at 0,
    // 20 and 40 ms. Taking the later of now and next_free_ keeps idle time from building up into a
    // burst.
    turn = std::max(clock_->Now(), next_free_);
    next_free_ = turn + interval_;
  }
  if (turn <= clock_->Now()) return {};
  if (framework::ProcessStop().SleepUntil(*clock_, turn)) return framework::StoppedError();
  return {};
}

RetryPolicy::RetryPolicy(RetrySettings settings, std::shared_ptr<base::Clock> clock,
                         std::shared_ptr<RateLimiter> limiter, uint64_t seed)
    : settings_(settings), clock_(std::move(clock)), limiter_(std::move(limiter)), rng_(seed) {}

double RetryPolicy::NextUnit() {
  std::lock_guard<std::mutex> lock(rng_mu_);
  return std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
}

apiclient::Exchange RetryPolicy::Run(std::string_view method, std::string_view path,
                                     const apiclient::Context& ctx,
                                     const std::function<apiclient::Exchange()>& attempt) {
  // A negative setting counts as no retries, so the first try remains; 10 retries make 11 tries.
  const int max_tries = std::max(0, settings_.max_retries) + 1;
  apiclient::Exchange last;
  for (int tries = 1;; ++tries) {
    if (limiter_) {
      if (base::Status turn = limiter_->Acquire(); !turn.ok()) {
        // Before the first attempt there is no API error to report, so the limiter's error stands
        // alone; later it is appended to the error of the try before.
        if (tries == 1) return {turn, false, {}};
        last.status = base::Status::Error(last.status.message() + " (" + turn.message() + ")");
        return last;
      }
    }
    last = attempt();
    // Remembered on every try, before the reason is judged, so errors that end the loop at once
    // are recorded too.
    if (const apiclient::APIError* api = apiclient::AsAPIError(last.status)) {
      RememberAPIError(method, path, *api);
    }
    const std::string reason = RetryReason(method, last);
    if (reason.empty()) return last;
    if (tries >= max_tries) {
      last.status = GaveUp(last.status, tries);
      return last;
    }
    const std::optional<Duration> asked =
        RetryAfterWait(base::HeaderValue(last.answer_headers, "Retry-After"), clock_->Now());
    // The server's wish wins over backoff but is capped: by default "Retry-After: 600" waits 5
    // minutes. BackoffWait counts from 0, hence tries - 1.
    const Duration wait = asked ? std::min(*asked, settings_.max_retry_after)
                                : BackoffWait(tries - 1, settings_, NextUnit());
    framework::Log(base::Format("[DEBUG] ZELT API %s %s: %s, try %d of %d in %s",
                                {method, path, reason, static_cast<int64_t>(tries + 1),
                                 static_cast<int64_t>(max_tries), base::FormatDuration(wait)}));
    if (framework::ProcessStop().SleepUntil(*clock_, clock_->Now() + wait) || ctx.cancelled()) {
      // When the context is cancelled and the process is stopping as well, the message names the
      // cancellation.
      last.status = base::Status::Error(last.status.message() + " (" +
                                        (ctx.cancelled() ? std::string("context canceled")
                                                         : framework::StoppedError().message()) +
                                        ")");
      return last;
    }
  }
}

void RememberAPIError(std::string_view method, std::string_view path, const apiclient::APIError& error) {
  // The views are copied into strings because the entry outlives this call.
  Recent().Add({std::string(method), std::string(path), error});
}

std::string APIErrorDetail(const base::Status& error) {
  if (error.ok()) return "";
  // Matching goes by message text alone, so an error is still found after a type has wrapped it,
  // for as long as its entry remains in the list.
  if (const std::optional<RememberedError> found = Recent().Find(error.message())) {
    return DetailOf(found->method, found->path, found->error);
  }
  return "";
}

}  // namespace zelt
