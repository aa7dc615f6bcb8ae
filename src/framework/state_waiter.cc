#include "framework/state_waiter.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/text.h"
#include "framework/log.h"
#include "framework/stop.h"

namespace framework {
namespace {

using Duration = base::Clock::Duration;
using TimePoint = base::Clock::TimePoint;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr Duration kFirstPause = milliseconds(100);
constexpr Duration kMaxPause = seconds(10);
constexpr Duration kMaxPollInterval = seconds(180);
constexpr Duration kRefreshGracePeriod = seconds(30);

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// The threads that polling runs on. Waits are frequent (every read of a
// type that retries runs one), so a thread that finished one waits for the
// next instead of ending; at most kIdleKept wait, and a wait that finds
// none idle gets a new one, so no wait is ever queued behind another.
class PollingThreads {
 public:
  static PollingThreads& Get() {
    static PollingThreads* const threads = new PollingThreads();  // lives as long as the process
    return *threads;
  }

  // Runs `task` on an idle thread or a new one, then `done`. The thread
  // counts as idle again before `done` runs, so a caller that waits for
  // `done` and then asks for the next task finds it.
  struct Job {
    std::function<void()> task;
    std::function<void()> done;
  };
  void Run(Job job) {
    std::unique_lock<std::mutex> lock(mu_);
    if (idle_ > 0) {
      --idle_;
      jobs_.push_back(std::move(job));
      cv_.notify_one();
      return;
    }
    lock.unlock();
    std::thread([this, first = std::move(job)]() mutable { Work(std::move(first)); }).detach();
  }

 private:
  static constexpr int kIdleKept = 16;

  void Work(Job job) {
    for (;;) {
      job.task();
      std::unique_lock<std::mutex> lock(mu_);
      const bool keep = idle_ < kIdleKept;
      if (keep) ++idle_;
      lock.unlock();
      job.done();
      job = Job();
      if (!keep) return;
      lock.lock();
      cv_.wait(lock, [this] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  int idle_ = 0;           // guarded by mu_; threads free for a job
  std::deque<Job> jobs_;   // guarded by mu_; handed to free threads
};

// One report of the polling thread.
struct Report {
  std::any object;
  std::string state;
  base::Status error;
  bool done = false;
};

// What the caller and the polling thread share.
class Channel {
 public:
  explicit Channel(base::Clock& clock) : clock_(clock) {}

  void Send(Report r) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      reports_.push_back(std::move(r));
    }
    clock_.Wake();
  }
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
    }
    clock_.Wake();
  }
  void Cancel() {
    cancelled_.store(true);
    clock_.Wake();
  }
  bool cancelled() const { return cancelled_.load(); }

  bool HasNews() const {
    std::lock_guard<std::mutex> lock(mu_);
    return !reports_.empty() || closed_;
  }
  bool IsClosed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }
  // A report if one is queued; else whether the channel is closed.
  enum class Took { kReport, kClosed, kNothing };
  Took Take(Report* out) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!reports_.empty()) {
      *out = std::move(reports_.front());
      reports_.pop_front();
      return Took::kReport;
    }
    return closed_ ? Took::kClosed : Took::kNothing;
  }

 private:
  base::Clock& clock_;
  mutable std::mutex mu_;
  std::deque<Report> reports_;
  bool closed_ = false;
  std::atomic<bool> cancelled_{false};
};

RefreshResult GuardedRefresh(const RefreshFunc& refresh) {
  try {
    return refresh();
  } catch (const std::exception& e) {
    return RefreshResult::Failed(base::Status::Error(std::string("unexpected failure: ") + e.what()));
  } catch (...) {
    return RefreshResult::Failed(base::Status::Error("unexpected failure"));
  }
}

class Poller {
 public:
  Poller(const StateWait& wait, base::Clock& clock, TimePoint deadline, Channel& channel)
      : wait_(wait), clock_(clock), deadline_(deadline), channel_(channel) {}

  void Run() {
    Loop();
    channel_.Close();
  }

 private:
  // Sleeps for `d`; false when the wait was cancelled meanwhile. No refresh
  // starts at or after the deadline: the caller's time-out wins a tie, and
  // this thread then only waits for the cancellation that follows it.
  bool Pause(Duration d) {
    StopSignal& stop = ProcessStop();
    auto cancelled = [this, &stop] { return channel_.cancelled() || stop.stopped(); };
    const StopSignal::Watch watch(stop, clock_);
    if (clock_.WaitUntil(clock_.Now() + d, cancelled)) {
      // The host's stop ends the wait with its error, not with the last state.
      if (stop.stopped() && !channel_.cancelled()) channel_.Send(Report{{}, {}, StoppedError(), false});
      return false;
    }
    if (clock_.Now() >= deadline_) {
      clock_.WaitUntil(TimePoint::max(), cancelled);
      return false;
    }
    return true;
  }

  void Loop() {
    const int not_found_limit = wait_.not_found_limit > 0 ? wait_.not_found_limit : 20;
    const int occurrences = wait_.target_occurrences > 0 ? wait_.target_occurrences : 1;
    if (!Pause(wait_.delay)) return;

    Duration pause{0};  // the first refresh follows the delay at once
    int not_found = 0;
    int sightings = 0;
    Report result;
    for (;;) {
      channel_.Send(result);  // the caller keeps the latest report for its time-out error
      if (!Pause(pause)) return;
      if (pause == Duration::zero()) pause = kFirstPause;

      RefreshResult r = GuardedRefresh(wait_.refresh);
      result = Report{std::move(r.object), std::move(r.state), std::move(r.error), false};
      if (!result.error.ok()) {
        channel_.Send(std::move(result));
        return;
      }

      if (!result.object.has_value() && wait_.target.empty()) {
        // Waiting for the object to be gone, and it is.
        if (++sightings == occurrences) {
          result.done = true;
          channel_.Send(std::move(result));
          return;
        }
        continue;
      }

      if (!result.object.has_value()) {
        if (++not_found > not_found_limit) {
          result.error = base::Status::WithPayload(
              base::Format("couldn't find resource (%d retries)", {int64_t{not_found}}),
              NotFoundError{not_found});
          channel_.Send(std::move(result));
          return;
        }
      } else {
        not_found = 0;
        bool known = false;
        for (const auto& t : wait_.target) {
          if (result.state != t) continue;
          known = true;
          if (++sightings == occurrences) {
            result.done = true;
            channel_.Send(std::move(result));
            return;
          }
        }
        for (const auto& p : wait_.pending) {
          if (result.state == p) {
            known = true;
            sightings = 0;
            break;
          }
        }
        if (!known && !wait_.pending.empty()) {
          // Nothing went wrong in the refresh itself, so there is no last
          // error to show; the text keeps its customary "%!s(<nil>)".
          result.error = base::Status::WithPayload(
              base::Format("unexpected state '%s', wanted target '%s'. last error: ",
                           {result.state, Join(wait_.target, ", ")}) + "%!s(<nil>)",
              UnexpectedStateError{result.state, wait_.target});
          channel_.Send(std::move(result));
          return;
        }
      }

      // Back off, except while counting consecutive target sightings.
      if (sightings == 0) pause *= 2;
      if (wait_.poll_interval > Duration::zero() && wait_.poll_interval < kMaxPollInterval) {
        pause = wait_.poll_interval;
      } else if (pause < wait_.min_interval) {
        pause = wait_.min_interval;
      } else if (pause > kMaxPause) {
        pause = kMaxPause;
      }
      Log(base::Format("[TRACE] Waiting %s before next try", {base::FormatDuration(pause)}));
    }
  }

  const StateWait& wait_;
  base::Clock& clock_;
  const TimePoint deadline_;
  Channel& channel_;
};

struct DefaultClockSlot {
  std::mutex mu;
  std::shared_ptr<base::Clock> clock = base::RealClock();
};

DefaultClockSlot& DefaultSlot() {
  static DefaultClockSlot* slot = new DefaultClockSlot;  // outlives every waiter
  return *slot;
}

}  // namespace

std::string TimeoutMessage(const WaitTimeoutError& e) {
  std::string expected = "resource to be gone";
  if (!e.expected.empty()) expected = "state to become '" + Join(e.expected, ", ") + "'";
  std::vector<std::string> extra;
  if (!e.last_state.empty()) extra.push_back("last state: '" + e.last_state + "'");
  if (e.timeout > Duration::zero()) extra.push_back("timeout: " + base::FormatDuration(e.timeout));
  std::string out = "timeout while waiting for " + expected;
  if (!extra.empty()) out += " (" + Join(extra, ", ") + ")";
  if (!e.last_error.ok()) out += ": " + e.last_error.message();
  return out;
}

std::shared_ptr<base::Clock> DefaultWaitClock() {
  DefaultClockSlot& slot = DefaultSlot();
  std::lock_guard<std::mutex> lock(slot.mu);
  return slot.clock;
}

std::shared_ptr<base::Clock> SetDefaultWaitClock(std::shared_ptr<base::Clock> clock) {
  DefaultClockSlot& slot = DefaultSlot();
  std::lock_guard<std::mutex> lock(slot.mu);
  std::swap(slot.clock, clock);
  return clock;
}

base::Result<std::any> WaitForState(const StateWait& wait) {
  const std::shared_ptr<base::Clock> clock_owner = wait.clock ? wait.clock : DefaultWaitClock();
  base::Clock& clock = *clock_owner;
  Log(base::Format("[DEBUG] Waiting for state to become: %s", {base::FormatList(wait.target)}));

  const TimePoint deadline = clock.Now() + wait.timeout;
  Channel channel(clock);
  Poller poller(wait, clock, deadline, channel);
  clock.AddWaitingThread();  // before the thread runs, so no step is missed
  std::mutex ended_mu;
  std::condition_variable ended_cv;
  bool ended = false;
  PollingThreads::Get().Run({.task =
                                  [&] {
                                    poller.Run();
                                    clock.RemoveWaitingThread();
                                    clock.Wake();
                                  },
                              // The last use of this frame: the caller may return after it.
                              .done =
                                  [&] {
                                    std::lock_guard<std::mutex> lock(ended_mu);
                                    ended = true;
                                    ended_cv.notify_one();
                                  }});
  auto has_news = [&] { return channel.HasNews(); };
  auto finish = [&] {
    clock.WaitUntil(TimePoint::max(), [&] { return channel.IsClosed(); });
    std::unique_lock<std::mutex> lock(ended_mu);
    ended_cv.wait(lock, [&] { return ended; });
  };

  // Keeps the latest report until one reaches the target, the polling
  // thread ends, or `until` passes.
  enum class Ended { kTarget, kClosed, kDeadline };
  Report last;
  Report reached;
  auto collect = [&](TimePoint until) {
    for (;;) {
      clock.WaitUntil(until, has_news);
      Report r;
      switch (channel.Take(&r)) {
        case Channel::Took::kReport:
          if (r.done) {
            reached = std::move(r);
            return Ended::kTarget;
          }
          last = std::move(r);
          continue;
        case Channel::Took::kClosed: return Ended::kClosed;
        case Channel::Took::kNothing: return Ended::kDeadline;
      }
    }
  };

  switch (collect(deadline)) {
    case Ended::kTarget:
      finish();
      return std::move(reached.object);
    case Ended::kClosed:
      finish();
      if (!last.error.ok()) return last.error;
      return std::move(last.object);
    case Ended::kDeadline: break;
  }

  Log(base::Format("[WARN] WaitForState timeout after %s", {base::FormatDuration(wait.timeout)}));
  Log(base::Format("[WARN] WaitForState starting %s refresh grace period",
                   {base::FormatDuration(kRefreshGracePeriod)}));
  channel.Cancel();
  const Ended grace = collect(clock.Now() + kRefreshGracePeriod);
  if (grace == Ended::kDeadline) Log("[ERROR] WaitForState exceeded refresh grace period");
  finish();
  if (grace == Ended::kTarget) return std::move(reached.object);  // a refresh under way got there
  WaitTimeoutError error{last.state, wait.timeout, wait.target, last.error};
  std::string message = TimeoutMessage(error);
  return base::Status::WithPayload(std::move(message), std::move(error));
}

}  // namespace framework
