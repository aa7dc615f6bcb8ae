// The retry operation: runs an attempt until it succeeds, fails for good, or
// the time-out passes, pausing 0.5 s, 1 s, 2 s, 4 s, 8 s, then 10 s each
// between attempts (a state waiter with a 0.5 s minimum interval).
//
//   base::Status s = Retry(std::chrono::minutes(1), [&] {
//     auto record = client.Get(path);
//     if (record.ok()) return Attempt::Success();
//     if (IsNotFound(record.status())) return Attempt::Retryable(record.status());
//     return Attempt::NonRetryable(record.status());
//   });
//
// The result is OK after a success; otherwise the last error an attempt
// reported, also when the time-out ended the retries; the waiter's own error
// (a time-out) only when no attempt reported one.
#ifndef ZELT_FRAMEWORK_RETRY_H_
#define ZELT_FRAMEWORK_RETRY_H_

#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/status.h"

namespace framework {

// What one attempt reports.
class Attempt {
 public:
  static Attempt Success() { return Attempt(base::Status(), false); }
  // Try again after the next pause.
  static Attempt Retryable(base::Status error) { return Attempt(std::move(error), true); }
  // Stop now with this error.
  static Attempt NonRetryable(base::Status error) { return Attempt(std::move(error), false); }

  bool ok() const { return error_.ok(); }
  bool retryable() const { return retryable_; }
  const base::Status& error() const { return error_; }

 private:
  Attempt(base::Status error, bool retryable) : error_(std::move(error)), retryable_(retryable) {}
  base::Status error_;
  bool retryable_;
};
using AttemptFunc = std::function<Attempt()>;

// `clock` empty: DefaultWaitClock() (state_waiter.h).
base::Status Retry(base::Clock::Duration timeout, AttemptFunc attempt,
                   std::shared_ptr<base::Clock> clock = nullptr);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_RETRY_H_
