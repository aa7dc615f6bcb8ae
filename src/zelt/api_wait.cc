/*
 * Wraps framework::WaitForState with one fixed polling rhythm for the API's asynchronous work; the
 * caller brings the states, the refresh function and the time limit.
 */
#include "zelt/api_wait.h"

#include <chrono>
#include <utility>

namespace zelt {

base::Result<std::any> WaitForApiState(std::vector<std::string> pending,
                                       std::vector<std::string> target,
                                       framework::RefreshFunc refresh,
                                       const framework::WaitLimit& limit) {
  framework::StateWait wait;
  wait.pending = std::move(pending);
  wait.target = std::move(target);
  wait.refresh = std::move(refresh);
  wait.timeout = limit.timeout;
  wait.delay = std::chrono::seconds(10);
  wait.min_interval = std::chrono::seconds(3);
  base::Result<std::any> waited = framework::WaitForState(wait);
  if (waited.ok()) return waited;
  // Any failed wait passes through here, with the same limit that set the timeout.
  return framework::WithRaiseAdvice(waited.status(), limit);
}

}  // namespace zelt
