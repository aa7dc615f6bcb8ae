// Injectable time. Production code asks a Clock for the time and for pauses,
// so tests can run waits of minutes on a virtual clock in microseconds.
#ifndef ZELT_BASE_CLOCK_H_
#define ZELT_BASE_CLOCK_H_

#include <chrono>
#include <functional>
#include <memory>

namespace base {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::time_point<std::chrono::system_clock, Duration>;

  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  virtual void SleepFor(Duration d) = 0;

  // Blocks until `ready()` returns true or the clock reaches `deadline`, and
  // returns whether `ready()` held. An empty `ready` waits for the deadline.
  // `ready` may run under the clock's own lock: it must be quick, must not
  // call back into the clock, and whoever changes what it reads calls Wake()
  // afterwards without holding a lock that `ready` takes.
  //
  // The default polls, so clocks written for tests that only know Now() and
  // SleepFor() keep working.
  virtual bool WaitUntil(TimePoint deadline, const std::function<bool()>& ready);

  // Makes waiting WaitUntil callers re-check their condition.
  virtual void Wake() {}

  // A thread that will wait on this clock, other than the one that owns it,
  // announces its start and end. A virtual clock only moves on when every
  // such thread waits, so no thread is overtaken while it still works.
  virtual void AddWaitingThread() {}
  virtual void RemoveWaitingThread() {}
};

// The process-wide real clock.
std::shared_ptr<Clock> RealClock();

}  // namespace base

#endif  // ZELT_BASE_CLOCK_H_
