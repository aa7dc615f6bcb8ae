// A settable clock for request timestamps.
#ifndef ZELT_TESTS_APICLIENT_FAKE_CLOCK_H_
#define ZELT_TESTS_APICLIENT_FAKE_CLOCK_H_

#include <atomic>
#include <chrono>

#include "base/clock.h"

namespace apiclient::testing {

// Time is kept as one atomic count of Duration ticks, so one thread can call Now() while another
// moves the clock.
class FakeClock final : public base::Clock {
 public:
  explicit FakeClock(int64_t unix_seconds) { Set(unix_seconds); }
  void Set(int64_t unix_seconds) {
    now_ns_ = std::chrono::duration_cast<Duration>(std::chrono::seconds(unix_seconds)).count();
  }
  TimePoint Now() const override { return TimePoint(Duration(now_ns_.load())); }
  // Moves the stored time forward and returns at once, so a wait passes without delaying the test.
  void SleepFor(Duration d) override { now_ns_ += d.count(); }

 private:
  std::atomic<int64_t> now_ns_{0};
};

}  // namespace apiclient::testing

#endif  // ZELT_TESTS_APICLIENT_FAKE_CLOCK_H_
