// The state waiter and the retry operation, on a virtual clock.
#include "framework/state_waiter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "base/text.h"
#include "framework/log.h"
#include "framework/retry.h"
#include "framework/testing/virtual_clock.h"

namespace framework {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Duration = base::Clock::Duration;

// Collects log lines under a lock, so they may arrive from another thread while the test reads.
// Lines() can narrow them to one level by prefix.
class CapturedLog {
 public:
  // No level is passed, so the tests count on the default letting TRACE lines through; Schedules
  // reads its pauses from them.
  CapturedLog() {
    SetLogSinkForTesting([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~CapturedLog() { SetLogSinkForTesting({}); }
  std::vector<std::string> Lines(std::string_view prefix = "") const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A refresh that plays its steps in order (repeating the last one) and
// notes when each call started. A step may take time on the clock.
struct Step {
  RefreshResult result;
  Duration takes{0};
};
// The name serves both as the state and as the object found, so a test can recognise the object a
// wait returns by its text.
Step State(const std::string& s, Duration takes = Duration(0)) { return {RefreshResult::Found(s, s), takes}; }
Step Gone() { return {RefreshResult::NotFound(), Duration(0)}; }
Step Fails(const std::string& message, Duration takes = Duration(0)) {
  return {RefreshResult::Failed(base::Status::Error(message)), takes};
}

class Script {
 public:
  Script(std::shared_ptr<VirtualClock> clock, std::vector<Step> steps)
      : clock_(std::move(clock)), steps_(std::move(steps)) {}
  RefreshFunc Func() {
    // The function holds a pointer to this Script, so the Script has to outlive the wait that
    // calls it.
    return [this] {
      Step step;
      {
        // The lock covers the bookkeeping only. It is released before the sleep below, so calls()
        // and thread() are not blocked while a step takes its time.
        std::lock_guard<std::mutex> lock(mu_);
        calls_.push_back(clock_->Elapsed());
        thread_ = std::this_thread::get_id();
        // The call is recorded first, so the size is the number of this call counted from 1. With
        // two steps, call 1 gives index 0, call 2 gives 1, and call 3 gives min(3, 2) - 1 = 1
        // again. An empty list of steps would make the subtraction wrap around.
        step = steps_[std::min(calls_.size(), steps_.size()) - 1];
      }
      if (step.takes > Duration(0)) clock_->SleepFor(step.takes);
      return step.result;
    };
  }
  std::vector<Duration> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  std::thread::id thread() const {
    std::lock_guard<std::mutex> lock(mu_);
    return thread_;
  }

 private:
  std::shared_ptr<VirtualClock> clock_;
  std::vector<Step> steps_;
  mutable std::mutex mu_;
  std::vector<Duration> calls_;
  std::thread::id thread_;
};

// Leaves refresh unset for the caller to fill in; fields not assigned here keep the defaults of
// StateWait.
StateWait Wait(std::shared_ptr<VirtualClock> clock, std::vector<std::string> pending,
               std::vector<std::string> target) {
  StateWait w;
  w.pending = std::move(pending);
  w.target = std::move(target);
  w.timeout = minutes(10);
  w.clock = std::move(clock);
  return w;
}

// Makes pending + 1 steps, so a wait that succeeds on it refreshes that many times and pauses
// pending times.
std::vector<Step> PendingThenActive(int pending) {
  std::vector<Step> steps(pending, State("BUILDING"));
  steps.push_back(State("ACTIVE"));
  return steps;
}

TEST(StateWaiterTest, Schedules) {
  // The pause doubles each time, is raised to the minimum and otherwise held to 10 s. With a
  // minimum of 3 s that gives 3, 6, then 10 in place of 12. With 15 s the first pause is 15; the
  // doubled 30 is above the minimum, so the cap applies and gives 10. A usable poll interval
  // replaces all this, even the first pause.
  const struct {
    const char* what;
    Duration delay, min_interval, poll_interval;
    std::vector<Duration> calls;
    std::vector<std::string> pauses;
  } cases[] = {
      {"delay 10 s, minimum 3 s", seconds(10), seconds(3), Duration(0),
       {seconds(10), seconds(13), seconds(19), seconds(29), seconds(39)},
       {"3s", "6s", "10s", "10s"}},
      {"doubling from 100 ms", Duration(0), Duration(0), Duration(0),
       {Duration(0), milliseconds(200), milliseconds(600), milliseconds(1400), milliseconds(3000)},
       {"200ms", "400ms", "800ms", "1.6s"}},
      {"fixed poll interval", Duration(0), seconds(3), seconds(5),
       {Duration(0), seconds(5), seconds(10), seconds(15), seconds(20)},
       {"5s", "5s", "5s", "5s"}},
      {"a poll interval of 180 s is not used", Duration(0), seconds(1), seconds(180),
       {Duration(0), seconds(1), seconds(3), seconds(7), seconds(15)},
       {"1s", "2s", "4s", "8s"}},
      {"a minimum above the cap wins once", Duration(0), seconds(15), Duration(0),
       {Duration(0), seconds(15), seconds(25), seconds(35), seconds(45)},
       {"15s", "10s", "10s", "10s"}},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    auto clock = std::make_shared<VirtualClock>();
    Script script(clock, PendingThenActive(4));
    StateWait w = Wait(clock, {"BUILDING"}, {"ACTIVE"});
    w.delay = c.delay;
    w.min_interval = c.min_interval;
    w.poll_interval = c.poll_interval;
    w.refresh = script.Func();
    const auto result = WaitForState(w);
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.status().message();
    EXPECT_EQ(std::any_cast<std::string>(*result), "ACTIVE");
    EXPECT_EQ(script.calls(), c.calls) << c.what;
    std::vector<std::string> pauses;
    for (const auto& line : log.Lines("[TRACE]")) {
      // Cuts off the fixed text on both sides, which leaves the formatted duration, such as
      // "1.6s".
      pauses.push_back(line.substr(std::string("[TRACE] Waiting ").size(),
                                   line.size() - std::string("[TRACE] Waiting ").size() -
                                       std::string(" before next try").size()));
    }
    EXPECT_EQ(pauses, c.pauses) << c.what;
    EXPECT_EQ(log.Lines("[DEBUG]"), std::vector<std::string>{"[DEBUG] Waiting for state to become: [ACTIVE]"});
  }
}

TEST(StateWaiterTest, Outcomes) {
  // A state that is neither pending nor target is an error only if pending states were named; with
  // an empty list it is waited out. The limit of 20 misses has to be exceeded, so the 21st call
  // fails. With two sightings required, the BUILDING between the first and second ACTIVE restarts
  // the count, hence four calls.
  const struct {
    const char* what;
    std::vector<std::string> pending, target;
    std::vector<Step> steps;
    int target_occurrences;
    std::string want_error;  // empty: success
    size_t want_calls;
  } cases[] = {
      {"target reached", {"BUILDING"}, {"ACTIVE"}, PendingThenActive(2), 1, "", 3},
      {"a refresh error ends the wait with it", {"BUILDING"}, {"ACTIVE"},
       {State("BUILDING"), Fails("calling GET /x:\n\t \"Error 500\"")}, 1, "calling GET /x:\n\t \"Error 500\"", 2},
      {"unexpected state", {"BUILDING"}, {"ACTIVE"}, {State("BUILDING"), State("ERROR")}, 1,
       "unexpected state 'ERROR', wanted target 'ACTIVE'. last error: %!s(<nil>)", 2},
      {"other states are waited out without pending states", {}, {"done"},
       {State("exists"), State("whatever"), State("done")}, 1, "", 3},
      {"not found more than 20 times in a row", {"BUILDING"}, {"ACTIVE"}, {Gone()}, 1,
       "couldn't find resource (21 retries)", 21},
      {"no object and no target: gone is success", {"DELETING"}, {}, {State("DELETING"), Gone()}, 1, "", 2},
      {"consecutive target sightings", {"BUILDING"}, {"ACTIVE"},
       {State("ACTIVE"), State("BUILDING"), State("ACTIVE"), State("ACTIVE")}, 2, "", 4},
  };
  for (const auto& c : cases) {
    auto clock = std::make_shared<VirtualClock>();
    Script script(clock, c.steps);
    StateWait w = Wait(clock, c.pending, c.target);
    w.target_occurrences = c.target_occurrences;
    w.refresh = script.Func();
    const auto result = WaitForState(w);
    EXPECT_EQ(result.status().message(), c.want_error) << c.what;
    EXPECT_EQ(script.calls().size(), c.want_calls) << c.what;
  }
}

TEST(StateWaiterTest, ErrorsCarryTypedPayloads) {
  auto clock = std::make_shared<VirtualClock>();
  Script unexpected(clock, {State("FAILED")});
  StateWait w = Wait(clock, {"BUILDING"}, {"ACTIVE"});
  w.refresh = unexpected.Func();
  auto r = WaitForState(w);
  ASSERT_NE(r.status().payload<UnexpectedStateError>(), nullptr);
  EXPECT_EQ(r.status().payload<UnexpectedStateError>()->state, "FAILED");

  Script missing(clock, {Gone()});
  w.refresh = missing.Func();
  // Two misses are tolerated and the third ends the wait, so the payload reports 3, one more than
  // the limit.
  w.not_found_limit = 2;
  r = WaitForState(w);
  ASSERT_NE(r.status().payload<NotFoundError>(), nullptr);
  EXPECT_EQ(r.status().payload<NotFoundError>()->retries, 3);
}

TEST(StateWaiterTest, TimeOuts) {
  // At the time-out a refresh still running gets 30 s of grace. With a limit of 10 s, a call of 20
  // s ends within it and its target state still counts as success. A call of 60 s runs past second
  // 40, so its ACTIVE is ignored, yet the wait returns only at 60 s. A pause or delay is cut short
  // instead: a delay of 10 s under a limit of 5 s ends at 5 s.
  const struct {
    const char* what;
    std::vector<std::string> pending, target;
    Duration timeout, delay;
    std::vector<Step> steps;
    std::string want_error;
    Duration want_elapsed;
    bool grace_exceeded;
  } cases[] = {
      {"stays pending for ten minutes", {"BUILDING"}, {"ACTIVE"}, minutes(10), seconds(10), {State("BUILDING")},
       "timeout while waiting for state to become 'ACTIVE' (last state: 'BUILDING', timeout: 10m0s)", minutes(10),
       false},
      {"waiting to be gone", {"DELETING"}, {}, minutes(1), Duration(0), {State("DELETING")},
       "timeout while waiting for resource to be gone (last state: 'DELETING', timeout: 1m0s)", minutes(1), false},
      {"the delay counts: no call at all", {"x"}, {"A", "B"}, seconds(5), seconds(10), {State("A")},
       "timeout while waiting for state to become 'A, B' (timeout: 5s)", seconds(5), false},
      {"a call under way may still reach the target", {"BUILDING"}, {"ACTIVE"}, seconds(10), Duration(0),
       {State("ACTIVE", seconds(20))}, "", seconds(20), false},
      {"a call under way that ends pending", {"BUILDING"}, {"ACTIVE"}, seconds(10), Duration(0),
       {State("BUILDING", seconds(20))},
       "timeout while waiting for state to become 'ACTIVE' (last state: 'BUILDING', timeout: 10s)", seconds(20),
       false},
      {"a call under way that fails", {"BUILDING"}, {"ACTIVE"}, seconds(10), Duration(0),
       {Fails("boom", seconds(20))}, "timeout while waiting for state to become 'ACTIVE' (timeout: 10s): boom",
       seconds(20), false},
      {"a call that outlasts the grace period", {"BUILDING"}, {"ACTIVE"}, seconds(10), Duration(0),
       {State("ACTIVE", seconds(60))}, "timeout while waiting for state to become 'ACTIVE' (timeout: 10s)",
       seconds(60), true},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    auto clock = std::make_shared<VirtualClock>();
    Script script(clock, c.steps);
    StateWait w = Wait(clock, c.pending, c.target);
    w.timeout = c.timeout;
    w.delay = c.delay;
    w.min_interval = seconds(3);
    w.refresh = script.Func();
    const auto result = WaitForState(w);
    EXPECT_EQ(result.status().message(), c.want_error) << c.what;
    // The caller returns only once the refresh thread is done with it.
    EXPECT_EQ(clock->Elapsed(), c.want_elapsed) << c.what;
    const std::vector<std::string> warnings = {
        "[WARN] WaitForState timeout after " + base::FormatDuration(c.timeout),
        "[WARN] WaitForState starting 30s refresh grace period"};
    // Both warnings are expected in every case, even where the late call reaches the target or no
    // call is running.
    EXPECT_EQ(log.Lines("[WARN]"), warnings) << c.what;
    EXPECT_EQ(log.Lines("[ERROR]"),
              c.grace_exceeded ? std::vector<std::string>{"[ERROR] WaitForState exceeded refresh grace period"}
                               : std::vector<std::string>{})
        << c.what;
    if (!c.want_error.empty()) {
      const auto* payload = result.status().payload<WaitTimeoutError>();
      ASSERT_NE(payload, nullptr) << c.what;
      // The payload carries the configured limit, not the time that really passed, which may
      // include the grace period.
      EXPECT_EQ(payload->timeout, c.timeout);
    }
  }
}

TEST(StateWaiterTest, TenMinutesOfPollingFollowTheSchedule) {
  auto clock = std::make_shared<VirtualClock>();
  Script script(clock, {State("BUILDING")});
  StateWait w = Wait(clock, {"BUILDING"}, {"ACTIVE"});
  w.delay = seconds(10);
  w.min_interval = seconds(3);
  w.refresh = script.Func();
  ASSERT_FALSE(WaitForState(w).ok());
  const auto calls = script.calls();
  // 10 s, 13 s, 19 s, then every 10 s up to 599 s; none at or after 600 s.
  ASSERT_EQ(calls.size(), 3u + 58u);
  // Pauses of 3 s and 6 s lead from 10 to 19; from 29 to 599 in steps of 10 there are (599 - 29) /
  // 10 + 1 = 58 calls. The next would fall on 609.
  EXPECT_EQ(calls.back(), seconds(599));
}

TEST(StateWaiterTest, RefreshRunsOnItsOwnThread) {
  auto clock = std::make_shared<VirtualClock>();
  Script script(clock, {State("ACTIVE")});
  StateWait w = Wait(clock, {}, {"ACTIVE"});
  w.refresh = script.Func();
  ASSERT_TRUE(WaitForState(w).ok());
  EXPECT_NE(script.thread(), std::this_thread::get_id());

  // Waits come one after another (every read of a retrying type): they run
  // on threads that already exist, none is started per wait.
  std::set<pid_t> existing;
  // On Linux this directory has one entry per thread of the process, named by its id. The snapshot
  // is taken after the first wait, so the thread that wait used is in it.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    existing.insert(std::stoi(task.path().filename().string()));
  }
  std::vector<pid_t> used;
  // Runs on the waiter's thread and writes to used without a lock. That holds because the test
  // thread is blocked in WaitForState and gets control back only once the refresh has ended.
  w.refresh = [&] {
    used.push_back(gettid());
    return RefreshResult::Found(std::string("x"), "ACTIVE");
  };
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(WaitForState(w).ok());
  ASSERT_EQ(used.size(), 5u);
  for (pid_t tid : used) EXPECT_TRUE(existing.count(tid)) << tid;
}

TEST(RetryTest, ScheduleAndOutcomes) {
  auto clock = std::make_shared<VirtualClock>();
  // Has to stay alive through all the Retry calls below; they take no clock of their own and would
  // otherwise wait in real time.
  ScopedWaitClock scope(clock);  // Retry without a clock uses the default one
  std::vector<Duration> attempts;
  int calls = 0;
  // Resets the counters each time it is called, so every Retry starts from zero. The returned
  // function shares calls and attempts by reference, but copies failures, a parameter that is gone
  // by the time the function runs.
  auto not_found_then_ok = [&](int failures) {
    calls = 0;
    attempts.clear();
    return [&, failures] {
      attempts.push_back(clock->Elapsed());
      if (++calls <= failures) return Attempt::Retryable(base::Status::Error("Error 404: \"gone\""));
      return Attempt::Success();
    };
  };

  // Elapsed time runs on across the waits of this test, so the expected offsets are shifted by the
  // starting point.
  const Duration start = clock->Elapsed();
  EXPECT_TRUE(Retry(minutes(1), not_found_then_ok(6)).ok());
  // The pauses between these are 0.5, 1, 2, 4, 8 and 10 s: doubling from half a second, with the
  // cap of 10 s in place of 16.
  std::vector<Duration> want = {Duration(0),  milliseconds(500),  milliseconds(1500), milliseconds(3500),
                                milliseconds(7500), milliseconds(15500), milliseconds(25500)};
  for (auto& t : want) t += start;
  EXPECT_EQ(attempts, want);

  // At the time-out the attempt's last error is the result, not the
  // waiter's: ten attempts fit in the minute.
  const base::Status timed_out = Retry(minutes(1), not_found_then_ok(1000));
  EXPECT_EQ(timed_out.message(), "Error 404: \"gone\"");
  // After 25.5 s the attempts follow at 35.5, 45.5 and 55.5 s, which makes ten; an eleventh at
  // 65.5 s would be past the minute.
  EXPECT_EQ(attempts.size(), 10u);

  calls = 0;
  const base::Status fatal = Retry(minutes(1), [&] {
    ++calls;
    return Attempt::NonRetryable(base::Status::Error("Error 403: \"no\""));
  });
  EXPECT_EQ(fatal.message(), "Error 403: \"no\"");
  EXPECT_EQ(calls, 1);

  // An attempt still running at the time-out that then succeeds.
  const base::Status late = Retry(seconds(1), [&] {
    // Five seconds on the virtual clock go past the limit of 1 s but stay inside the 30 s of
    // grace, so the success still counts.
    clock->SleepFor(seconds(5));
    return Attempt::Success();
  });
  EXPECT_TRUE(late.ok()) << late.message();
}

}  // namespace
}  // namespace framework
