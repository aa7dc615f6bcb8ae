// What the provider does around each API call: it retries what the API
// cannot be hurt by, paces the process's requests, and remembers API errors
// so that their diagnostics can name the query a support desk traces.
//
//   auto limiter = std::make_shared<zelt::RateLimiter>(50.0, clock);
//   client->Policy = std::make_shared<zelt::RetryPolicy>(
//       zelt::RetrySettings{.max_retries = 10}, clock, limiter);
//
// Retried: a 429 for every method (the API did not carry it out); a 502,
// 503 or 504 and a refused connection for GET, PUT and DELETE, which mean
// the same when repeated. A POST whose outcome is unknown is never repeated
// here: its caller decides (SendChange, call_outcome.h). The wait is what
// "Retry-After" asks for, else exponential backoff with full jitter. Waits
// run on the given clock and end at once when the host stops the provider.
#ifndef ZELT_ZELT_CALL_POLICY_H_
#define ZELT_ZELT_CALL_POLICY_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "apiclient/zelt.h"
#include "base/clock.h"
#include "base/status.h"

namespace zelt {

inline constexpr int kDefaultMaxRetries = 10;

struct RetrySettings {
  int max_retries = kDefaultMaxRetries;  // tries after the first
  base::Clock::Duration first_backoff = std::chrono::seconds(1);
  base::Clock::Duration max_backoff = std::chrono::seconds(30);
  // A longer "Retry-After" is waited this long at most.
  base::Clock::Duration max_retry_after = std::chrono::minutes(5);
};

// Why the outcome of one attempt may be tried again ("429 Too Many
// Requests", "503 Service Unavailable", "connection refused"); empty when
// it may not.
std::string RetryReason(std::string_view method, const apiclient::Exchange& exchange);

// The wait a "Retry-After" value asks for at `now`: delay seconds or an
// HTTP date (a past date is no wait); none when it is neither.
std::optional<base::Clock::Duration> RetryAfterWait(std::string_view value, base::Clock::TimePoint now);

// Full jitter: `unit` (in [0, 1)) of min(max_backoff, first_backoff * 2^retry),
// retry counted from 0.
base::Clock::Duration BackoffWait(int retry, const RetrySettings& settings, double unit);

// Spaces requests evenly at `per_second` across every caller that shares it.
class RateLimiter {
 public:
  RateLimiter(double per_second, std::shared_ptr<base::Clock> clock);

  // Waits for this caller's turn; StoppedError when the host stops the
  // provider meanwhile.
  base::Status Acquire();

 private:
  const base::Clock::Duration interval_;
  const std::shared_ptr<base::Clock> clock_;
  std::mutex mu_;
  base::Clock::TimePoint next_free_{};  // guarded by mu_
};

class RetryPolicy final : public apiclient::CallPolicy {
 public:
  // `limiter` may be null (no pacing). `seed` drives the jitter.
  RetryPolicy(RetrySettings settings, std::shared_ptr<base::Clock> clock,
              std::shared_ptr<RateLimiter> limiter, uint64_t seed = std::random_device{}());

  apiclient::Exchange Run(std::string_view method, std::string_view path,
                          const apiclient::Context& ctx,
                          const std::function<apiclient::Exchange()>& attempt) override;

 private:
  double NextUnit();

  const RetrySettings settings_;
  const std::shared_ptr<base::Clock> clock_;
  const std::shared_ptr<RateLimiter> limiter_;
  std::mutex rng_mu_;
  std::mt19937_64 rng_;  // guarded by rng_mu_
};

// The detail of a diagnostic whose error came from an API answer: the
// method, the path and the answer's "X-Zelt-QueryID". It finds the answer
// by its payload or, once a type has wrapped it in words of its own, by its
// text among the API errors answered lately. Empty when none matches.
std::string APIErrorDetail(const base::Status& error);

// Kept for APIErrorDetail: an API error answer to `method` `path`.
void RememberAPIError(std::string_view method, std::string_view path, const apiclient::APIError& error);

}  // namespace zelt

#endif  // ZELT_ZELT_CALL_POLICY_H_
