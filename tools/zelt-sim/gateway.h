// What stands between clients and the API: a rate limit (a token bucket per
// credential, answering 429 with "Retry-After") and transient failures (a
// seeded share of requests answered 503, some before they are carried out,
// some after). Both are off until the settings turn them on.
#ifndef ZELTSIM_GATEWAY_H_
#define ZELTSIM_GATEWAY_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zeltsim {

struct GatewaySettings {
  double rate_limit_per_second = 0;  // 0: no limit
  int rate_limit_burst = 0;          // 0: one second's worth, at least 1
  double transient_failure_rate = 0;  // share of requests answered 503
  double transient_after_share = 0.5;  // of those, the share carried out first
  uint64_t transient_seed = 1;
};

class Gateway {
 public:
  enum class Transient { kNone, kBeforeExecution, kAfterExecution };

  // Takes a token of `credential`'s bucket; when none is left, the whole
  // seconds until one is back (at least 1), the "Retry-After" to send.
  std::optional<int64_t> Throttle(const std::string& credential, const GatewaySettings& settings);

  // Whether this request fails transiently, and on which side of its
  // execution. The n-th draw depends only on the seed and n.
  Transient Draw(const GatewaySettings& settings);

  // Full buckets and the draws from the start.
  void Reset();

 private:
  struct Bucket {
    double tokens = 0;
    std::chrono::steady_clock::time_point updated;
  };
  std::mutex mu_;
  std::map<std::string, Bucket> buckets_;  // guarded by mu_
  uint64_t draws_ = 0;                     // guarded by mu_
};

}  // namespace zeltsim

#endif  // ZELTSIM_GATEWAY_H_
