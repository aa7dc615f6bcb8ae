/*
 * Turns a retry loop into a state wait: each attempt becomes one refresh that reports a pending
 * state, the target state or a failure, and the waiter does the pacing and the time-out.
 */
#include "framework/retry.h"

#include <mutex>

#include "framework/state_waiter.h"

namespace framework {

base::Status Retry(base::Clock::Duration timeout, AttemptFunc attempt, std::shared_ptr<base::Clock> clock) {
  // The attempt runs on the waiter's thread; its last error is read here.
  std::mutex mu;
  base::Status last_error;

  StateWait wait;
  wait.pending = {"retryableerror"};
  wait.target = {"success"};
  wait.timeout = timeout;
  wait.min_interval = std::chrono::milliseconds(500);
  wait.clock = std::move(clock);
  wait.refresh = [&]() -> RefreshResult {
    const Attempt a = attempt();
    std::lock_guard<std::mutex> lock(mu);
    // Overwritten by every attempt, so a success clears an earlier retryable error and the
    // waiter's status gets returned.
    last_error = a.error();
    if (a.ok()) return RefreshResult::Found(true, "success");
    if (a.retryable()) return RefreshResult::Found(true, "retryableerror");
    return RefreshResult::Failed(a.error());
  };

  const base::Result<std::any> waited = WaitForState(wait);
  std::lock_guard<std::mutex> lock(mu);
  if (!last_error.ok()) return last_error;
  return waited.status();
}

}  // namespace framework
