// A clock for tests on which time only passes while every thread that uses
// it waits: then it jumps to the earliest deadline. A ten-minute wait runs in
// microseconds, and a thread that is still working is never overtaken.
//
// The thread that creates the clock counts as its one user; other threads
// announce themselves with AddWaitingThread/RemoveWaitingThread (the state
// waiter does so for its polling thread).
#ifndef ZELT_FRAMEWORK_TESTING_VIRTUAL_CLOCK_H_
#define ZELT_FRAMEWORK_TESTING_VIRTUAL_CLOCK_H_

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "base/clock.h"

namespace framework {

class VirtualClock final : public base::Clock {
 public:
  // 2024-01-01T00:00:00Z unless told otherwise.
  explicit VirtualClock(TimePoint start = TimePoint(std::chrono::seconds(1704067200)));

  TimePoint Now() const override { return TimePoint(Duration(now_.load())); }
  void SleepFor(Duration d) override { WaitUntil(Now() + d, nullptr); }
  bool WaitUntil(TimePoint deadline, const std::function<bool()>& ready) override;
  void Wake() override;
  void AddWaitingThread() override;
  void RemoveWaitingThread() override;

  // Moves time on by `d` at once.
  void Advance(Duration d);

  // Time passed since the clock was made.
  Duration Elapsed() const { return Now() - start_; }

 private:
  struct Waiter {
    TimePoint deadline;
    const std::function<bool()>* ready;
  };
  // With every user waiting and none able to go on, jump to the earliest
  // deadline. Called with mu_ held.
  void MaybeAdvanceLocked();

  const TimePoint start_;
  std::atomic<int64_t> now_;  // nanoseconds; atomic so Now() needs no lock
  std::mutex mu_;
  std::condition_variable cv_;
  int users_ = 1;
  std::list<Waiter*> waiting_;
};

// Makes `clock` the clock of every wait without one of its own for the
// scope's life (see DefaultWaitClock in state_waiter.h).
class ScopedWaitClock {
 public:
  explicit ScopedWaitClock(std::shared_ptr<base::Clock> clock);
  ~ScopedWaitClock();
  ScopedWaitClock(const ScopedWaitClock&) = delete;
  ScopedWaitClock& operator=(const ScopedWaitClock&) = delete;

 private:
  std::shared_ptr<base::Clock> previous_;
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_TESTING_VIRTUAL_CLOCK_H_
