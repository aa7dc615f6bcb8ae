// The asynchronous states of an API object or task. They advance by the
// number of times the object is polled (read), never by wall time, so a
// test sees the same sequence however fast or slow it runs.
#ifndef ZELTSIM_LIFECYCLE_H_
#define ZELTSIM_LIFECYCLE_H_

#include <optional>
#include <string>
#include <vector>

namespace zeltsim {

class Lifecycle {
 public:
  struct Stage {
    std::string state;
    int polls;  // how many polls see this state; the last stage lasts forever
  };

  Lifecycle() = default;
  // With `ends_gone`, the object disappears after the last stage's polls.
  Lifecycle(std::vector<Stage> stages, bool ends_gone);

  // The state a creation answer shows (not a poll).
  const std::string& state() const;
  bool gone() const { return gone_; }

  // One poll: the state seen, or nothing once the object is gone. With
  // `stuck_state` set the object does not advance, and a non-empty stuck
  // state is what the poll reports instead.
  std::optional<std::string> Poll(const std::optional<std::string>& stuck_state = std::nullopt);

  // Makes the last stage `state`, kept for good: a task that fails ends in
  // "error" and stays there instead of completing and disappearing.
  void EndIn(const std::string& state);

 private:
  void SkipSpentStages();

  std::vector<Stage> stages_;
  bool ends_gone_ = false;
  size_t index_ = 0;
  int seen_ = 0;
  bool gone_ = false;
};

}  // namespace zeltsim

#endif  // ZELTSIM_LIFECYCLE_H_
