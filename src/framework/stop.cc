#include "framework/stop.h"

namespace framework {

void StopSignal::Stop() {
  stopped_.store(true, std::memory_order_release);
  // The sleepers' condition reads only the flag, never mu_, so waking their
  // clocks under it cannot deadlock.
  std::lock_guard<std::mutex> lock(mu_);
  for (base::Clock* clock : sleeping_on_) clock->Wake();
}

StopSignal::Watch::Watch(StopSignal& signal, base::Clock& clock) : signal_(signal), clock_(clock) {
  std::lock_guard<std::mutex> lock(signal_.mu_);
  signal_.sleeping_on_.insert(&clock_);
}

StopSignal::Watch::~Watch() {
  std::lock_guard<std::mutex> lock(signal_.mu_);
  signal_.sleeping_on_.erase(signal_.sleeping_on_.find(&clock_));
}

bool StopSignal::SleepUntil(base::Clock& clock, base::Clock::TimePoint deadline) {
  // Registered before the flag is read, so a stop in between still wakes us.
  Watch watch(*this, clock);
  clock.WaitUntil(deadline, [this] { return stopped(); });
  return stopped();
}

StopSignal& ProcessStop() {
  static StopSignal* signal = new StopSignal();  // never destroyed: threads may sleep at exit
  return *signal;
}

base::Status StoppedError() { return base::Status::Error("the host asked the provider to stop"); }

}  // namespace framework
