/*
 * Decides whether a request exceeds the rate limit and whether it fails transiently. Throttle
 * keeps one token bucket per credential, refilled by elapsed time when a request comes in; Draw
 * turns a seed and a running counter into repeatable pseudo-random choices. Both share one mutex
 * with Reset, which drops the buckets and restarts the counter.
 */
#include "zelt-sim/gateway.h"

#include <algorithm>
#include <cmath>

namespace zeltsim {
namespace {

// SplitMix64: a well-spread value from a counter.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

double Unit(uint64_t x) { return static_cast<double>(Mix(x) >> 11) / static_cast<double>(1ULL << 53); }

}  // namespace

std::optional<int64_t> Gateway::Throttle(const std::string& credential, const GatewaySettings& settings) {
  const double rate = settings.rate_limit_per_second;
  if (rate <= 0) return std::nullopt;
  const double burst = settings.rate_limit_burst > 0 ? settings.rate_limit_burst : std::max(1.0, std::floor(rate));
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mu_);
  auto [it, fresh] = buckets_.try_emplace(credential, Bucket{burst, now});
  Bucket& bucket = it->second;
  if (!fresh) {
    const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
    bucket.tokens = std::min(burst, bucket.tokens + elapsed * rate);
    bucket.updated = now;
  }
  if (bucket.tokens >= 1) {
    bucket.tokens -= 1;
    return std::nullopt;
  }
  // The time the missing part of a token takes: at rate 0.5 with 0.2 tokens left, 0.8 / 0.5 = 1.6,
  // rounded up to 2.
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil((1 - bucket.tokens) / rate)));
}

Gateway::Transient Gateway::Draw(const GatewaySettings& settings) {
  if (settings.transient_failure_rate <= 0) return Transient::kNone;
  uint64_t n = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    n = draws_++;
  }
  // Steps of two keep this draw's pair, base and base + 1, apart from the pairs of other draws.
  const uint64_t base = Mix(settings.transient_seed) ^ (2 * n);
  if (Unit(base) >= settings.transient_failure_rate) return Transient::kNone;
  return Unit(base + 1) < settings.transient_after_share ? Transient::kAfterExecution
                                                         : Transient::kBeforeExecution;
}

void Gateway::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  buckets_.clear();
  draws_ = 0;
}

}  // namespace zeltsim
