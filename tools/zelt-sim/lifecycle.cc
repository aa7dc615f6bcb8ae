/*
 * Walks a list of stages by counting polls: Poll first leaves the stages whose polls are used up,
 * then counts and reports the current one, unless a stuck state freezes it.
 */
#include "zelt-sim/lifecycle.h"

namespace zeltsim {

Lifecycle::Lifecycle(std::vector<Stage> stages, bool ends_gone)
    : stages_(std::move(stages)), ends_gone_(ends_gone) {}

const std::string& Lifecycle::state() const {
  static const std::string kNone;
  return stages_.empty() ? kNone : stages_[index_].state;
}

void Lifecycle::SkipSpentStages() {
  // Stages {a, 1} and {b, 2} with ends_gone_ answer a, b, b, then nothing. The loop also passes
  // over stages of zero polls.
  while (!gone_ && seen_ >= stages_[index_].polls) {
    if (index_ + 1 < stages_.size()) {
      ++index_;
      seen_ = 0;
    } else if (ends_gone_) {
      gone_ = true;
    } else {
      break;
    }
  }
}

std::optional<std::string> Lifecycle::Poll(const std::optional<std::string>& stuck_state) {
  if (stages_.empty()) return std::nullopt;
  if (stuck_state) {
    if (gone_) return std::nullopt;
    return stuck_state->empty() ? stages_[index_].state : *stuck_state;
  }
  SkipSpentStages();
  if (gone_) return std::nullopt;
  ++seen_;
  return stages_[index_].state;
}

void Lifecycle::EndIn(const std::string& state) {
  if (!stages_.empty()) stages_.back().state = state;
  ends_gone_ = false;
}

}  // namespace zeltsim
