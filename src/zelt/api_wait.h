// The API's asynchronous work (cloud objects, Nexal tasks, load-balancer
// refreshes) is polled alike: the first poll after 10 s, then after 3 s,
// 6 s and every 10 s, for as long as the type's timeout for the operation
// allows (framework/state_waiter.h, framework/timeouts.h).
//
//   base::Result<std::any> done = zelt::WaitForApiState(
//       {"BUILDING"}, {"ACTIVE"}, refresh, data.WaitLimitFor(framework::Operation::kCreate));
#ifndef ZELT_ZELT_API_WAIT_H_
#define ZELT_ZELT_API_WAIT_H_

#include <any>
#include <chrono>
#include <string>
#include <vector>

#include "base/status.h"
#include "framework/state_waiter.h"
#include "framework/timeouts.h"

namespace zelt {

// How long the API's asynchronous work has always been waited for: the
// default of every such operation's timeout.
inline constexpr auto kApiWaitTimeout = std::chrono::minutes(10);

// With no pending states, any state that is not a target keeps the wait
// going. A wait that runs out says which setting of `limit` to raise.
base::Result<std::any> WaitForApiState(std::vector<std::string> pending,
                                       std::vector<std::string> target,
                                       framework::RefreshFunc refresh,
                                       const framework::WaitLimit& limit);

}  // namespace zelt

#endif  // ZELT_ZELT_API_WAIT_H_
