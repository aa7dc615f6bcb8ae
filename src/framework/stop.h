// The host's request to stop (StopProvider, which hosts send on Ctrl-C):
// one per process. Waits that would otherwise outlast it (retry pauses,
// rate-limit pauses, the state waiter's pauses) sleep through ProcessStop()
// and end at once when it comes:
//
//   if (framework::ProcessStop().SleepUntil(*clock, clock->Now() + pause)) {
//     return framework::StoppedError();
//   }
//
// A stop is final: the host ends the process after it.
#ifndef ZELT_FRAMEWORK_STOP_H_
#define ZELT_FRAMEWORK_STOP_H_

#include <atomic>
#include <mutex>
#include <set>

#include "base/clock.h"
#include "base/status.h"

namespace framework {

class StopSignal {
 public:
  // Ends every sleep under way and every later one. Safe from any thread.
  void Stop();
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

  // Sleeps on `clock` until `deadline`; true when a stop ended it (or had
  // come before).
  bool SleepUntil(base::Clock& clock, base::Clock::TimePoint deadline);

  // Has a stop wake `clock` for the scope's life, for waits that watch
  // more than the stop (stopped() in their own condition).
  class Watch {
   public:
    Watch(StopSignal& signal, base::Clock& clock);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    StopSignal& signal_;
    base::Clock& clock_;
  };

  // Tests only: forget a stop.
  void ResetForTest() { stopped_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> stopped_{false};
  std::mutex mu_;
  std::multiset<base::Clock*> sleeping_on_;  // guarded by mu_
};

StopSignal& ProcessStop();

// "the host asked the provider to stop".
base::Status StoppedError();

}  // namespace framework

#endif  // ZELT_FRAMEWORK_STOP_H_
