// Injectable time. Production code asks a Clock for the time and for pauses,
// so tests can run waits of minutes on a virtual clock in microseconds.
#ifndef ZELT_BASE_CLOCK_H_
#define ZELT_BASE_CLOCK_H_

#include <chrono>
#include <memory>

namespace base {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::time_point<std::chrono::system_clock, Duration>;

  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  virtual void SleepFor(Duration d) = 0;
};

// The process-wide real clock.
std::shared_ptr<Clock> RealClock();

}  // namespace base

#endif  // ZELT_BASE_CLOCK_H_
