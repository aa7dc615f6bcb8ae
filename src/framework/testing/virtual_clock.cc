/*
 * Runs waits on simulated time: a waiting thread registers in waiting_, and whichever one finds
 * that all users wait and none is ready moves now_ to the earliest deadline. One mutex guards the
 * waiter list and the user count.
 */
#include "framework/testing/virtual_clock.h"

#include <cstdio>
#include <cstdlib>

#include "framework/state_waiter.h"

namespace framework {

VirtualClock::VirtualClock(TimePoint start) : start_(start), now_(start.time_since_epoch().count()) {}

bool VirtualClock::WaitUntil(TimePoint deadline, const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(mu_);
  Waiter self{deadline, &ready};
  waiting_.push_back(&self);
  bool result = false;
  for (;;) {
    if (ready && ready()) {
      result = true;
      break;
    }
    if (Now() >= deadline) break;
    MaybeAdvanceLocked();
    if (Now() >= deadline) continue;  // check `ready` once more first
    cv_.wait(lock);
  }
  waiting_.remove(&self);
  return result;
}

void VirtualClock::MaybeAdvanceLocked() {
  if (static_cast<int>(waiting_.size()) < users_) return;
  TimePoint earliest = TimePoint::max();
  for (const Waiter* w : waiting_) {
    // Runs other threads' predicates with mu_ held, so a predicate must not call a clock method
    // that locks.
    if (*w->ready && (*w->ready)()) return;  // that one goes on without time passing
    if (w->deadline < earliest) earliest = w->deadline;
  }
  if (earliest == TimePoint::max()) {
    std::fprintf(stderr, "VirtualClock: every thread waits for ever\n");
    std::abort();
  }
  // A waiter whose deadline has passed may still be in the list; time must not jump back to it.
  if (earliest > Now()) now_.store(earliest.time_since_epoch().count());
  cv_.notify_all();
}

void VirtualClock::Wake() {
  // Without the lock, the notification could fall between a waiter's check of `ready` and its
  // sleep, and be lost.
  std::lock_guard<std::mutex> lock(mu_);
  cv_.notify_all();
}

void VirtualClock::AddWaitingThread() {
  std::lock_guard<std::mutex> lock(mu_);
  ++users_;
}

void VirtualClock::RemoveWaitingThread() {
  std::lock_guard<std::mutex> lock(mu_);
  --users_;
  cv_.notify_all();  // the others may now all be waiting
}

void VirtualClock::Advance(Duration d) {
  std::lock_guard<std::mutex> lock(mu_);
  now_.store(now_.load() + d.count());
  cv_.notify_all();
}

ScopedWaitClock::ScopedWaitClock(std::shared_ptr<base::Clock> clock)
    : previous_(SetDefaultWaitClock(std::move(clock))) {}

// Nested scopes must end in reverse order for the right clock to come back.
ScopedWaitClock::~ScopedWaitClock() { SetDefaultWaitClock(std::move(previous_)); }

}  // namespace framework
