#include "zelt/api_wait.h"

#include <chrono>
#include <utility>

namespace zelt {

base::Result<std::any> WaitForApiState(std::vector<std::string> pending,
                                       std::vector<std::string> target,
                                       framework::RefreshFunc refresh) {
  framework::StateWait wait;
  wait.pending = std::move(pending);
  wait.target = std::move(target);
  wait.refresh = std::move(refresh);
  wait.timeout = std::chrono::minutes(10);
  wait.delay = std::chrono::seconds(10);
  wait.min_interval = std::chrono::seconds(3);
  return framework::WaitForState(wait);
}

}  // namespace zelt
