/*
 * Waits are built two ways: SystemClock sleeps or blocks on a condition variable that Wake()
 * signals, while the base class polls with Now() and SleepFor(). RealClock() hands one SystemClock
 * to all its callers.
 */
#include "base/clock.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace base {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint Now() const override {
    return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now());
  }
  void SleepFor(Duration d) override { std::this_thread::sleep_for(d); }

  bool WaitUntil(TimePoint deadline, const std::function<bool()>& ready) override {
    if (!ready) {
      const auto now = Now();
      if (deadline > now) std::this_thread::sleep_for(deadline - now);
      return false;
    }
    std::unique_lock<std::mutex> lock(mu_);
    // TimePoint::max() stands for no deadline: this wait ends only once `ready` holds, so the
    // result is true.
    if (deadline == TimePoint::max()) {
      cv_.wait(lock, ready);
      return true;
    }
    return cv_.wait_until(lock, deadline, ready);
  }

  void Wake() override {
    // With mu_ held, the notification cannot fall between a waiter's check of `ready` and its
    // going to sleep, where it would be lost.
    std::lock_guard<std::mutex> lock(mu_);
    cv_.notify_all();
  }

 private:
  // One condition for every waiter of the process: wake-ups are rare (one per
  // poll), so a spurious re-check costs nothing worth a finer design.
  std::mutex mu_;
  std::condition_variable cv_;
};

}  // namespace

bool Clock::WaitUntil(TimePoint deadline, const std::function<bool()>& ready) {
  constexpr Duration kPollStep = std::chrono::milliseconds(1);
  for (;;) {
    if (ready && ready()) return true;
    const TimePoint now = Now();
    if (now >= deadline) return false;
    // Sleeping no longer than what is left keeps the last step from overshooting: with 0.4 ms to
    // go it asks for 0.4 ms, not 1 ms.
    SleepFor(std::min<Duration>(kPollStep, deadline - now));
  }
}

std::shared_ptr<Clock> RealClock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace base
