// The state waiter: polls a refresh function until the watched object
// reaches a target state, for APIs that work asynchronously.
//
//   StateWait wait;
//   wait.pending = {"BUILDING"};
//   wait.target = {"ACTIVE"};
//   wait.refresh = [&] {
//     auto network = client.GetNetwork(id);
//     if (!network.ok()) return RefreshResult::Failed(network.status());
//     return RefreshResult::Found(*network, network->status);
//   };
//   wait.timeout = std::chrono::minutes(10);
//   wait.delay = std::chrono::seconds(10);
//   wait.min_interval = std::chrono::seconds(3);
//   base::Result<std::any> network = WaitForState(wait);
//
// Schedule: after `delay` the first refresh runs at once. The pause before
// the next one starts at 100 ms and doubles after every refresh that saw no
// target state; a `poll_interval` between 0 and 180 s (both exclusive)
// replaces it, otherwise it is raised to `min_interval` and capped at 10 s
// (with a 3 s minimum: 3 s, 6 s, then 10 s each). The refresh runs on a
// thread of its own while the caller blocks; threads that finished a wait
// are kept for the next one, so a wait does not start a thread each time.
//
// Outcomes:
// - a target state seen `target_occurrences` times in a row: success, with
//   the object of the last refresh; no object while `target` is empty counts
//   as such a sighting (waiting for something to be gone);
// - a refresh error: that error, unchanged;
// - no object more than `not_found_limit` times in a row: NotFoundError;
// - a state neither target nor pending, when `pending` is not empty:
//   UnexpectedStateError (with `pending` empty such states are waited out);
// - `timeout` passed, counted from the start with the delay: WaitTimeoutError.
//   No refresh starts after it, but one under way gets 30 s more to report a
//   target state. The caller always returns only once the refresh thread has
//   ended, since the refresh may use what the caller owns.
#ifndef ZELT_FRAMEWORK_STATE_WAITER_H_
#define ZELT_FRAMEWORK_STATE_WAITER_H_

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/status.h"

namespace framework {

// What one refresh reports.
struct RefreshResult {
  std::any object;  // empty: there is no such object (yet, or any more)
  std::string state;
  base::Status error;

  static RefreshResult Found(std::any object, std::string state) {
    return RefreshResult{std::move(object), std::move(state), {}};
  }
  static RefreshResult NotFound() { return RefreshResult{}; }
  static RefreshResult Failed(base::Status error, std::any object = {}) {
    return RefreshResult{std::move(object), {}, std::move(error)};
  }
};
using RefreshFunc = std::function<RefreshResult()>;

struct StateWait {
  std::vector<std::string> pending;
  std::vector<std::string> target;
  RefreshFunc refresh;
  base::Clock::Duration timeout{0};
  base::Clock::Duration delay{0};
  base::Clock::Duration min_interval{0};
  base::Clock::Duration poll_interval{0};  // used when in (0, 180 s)
  int not_found_limit = 20;                // 0 or less: 20
  int target_occurrences = 1;              // 0 or less: 1
  std::shared_ptr<base::Clock> clock;      // empty: DefaultWaitClock()
};

// Error payloads, for callers that tell the outcomes apart:
// `status.payload<WaitTimeoutError>() != nullptr`.
struct WaitTimeoutError {
  std::string last_state;
  base::Clock::Duration timeout{0};
  std::vector<std::string> expected;
  base::Status last_error;
};
struct UnexpectedStateError {
  std::string state;
  std::vector<std::string> expected;
};
struct NotFoundError {
  int retries = 0;
};

// "timeout while waiting for state to become 'a, b' (last state: 'x',
// timeout: 10m0s): <last error>", each part only when known; "resource to be
// gone" when nothing was expected.
std::string TimeoutMessage(const WaitTimeoutError& e);

// Blocks until the wait ends; the object of the last refresh on success.
base::Result<std::any> WaitForState(const StateWait& wait);

// The clock waits use when none is given: the real clock unless replaced.
// Replacing returns the previous one, for tests that restore it.
std::shared_ptr<base::Clock> DefaultWaitClock();
std::shared_ptr<base::Clock> SetDefaultWaitClock(std::shared_ptr<base::Clock> clock);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_STATE_WAITER_H_
