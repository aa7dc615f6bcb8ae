// The API's asynchronous work (cloud objects, Nexal tasks, load-balancer
// refreshes) is polled alike: the first poll after 10 s, then after 3 s,
// 6 s and every 10 s, for 10 minutes at most (framework/state_waiter.h).
//
//   base::Result<std::any> done = zelt::WaitForApiState({"BUILDING"}, {"ACTIVE"}, refresh);
#ifndef ZELT_ZELT_API_WAIT_H_
#define ZELT_ZELT_API_WAIT_H_

#include <any>
#include <string>
#include <vector>

#include "base/status.h"
#include "framework/state_waiter.h"

namespace zelt {

// With no pending states, any state that is not a target keeps the wait
// going.
base::Result<std::any> WaitForApiState(std::vector<std::string> pending,
                                       std::vector<std::string> target,
                                       framework::RefreshFunc refresh);

}  // namespace zelt

#endif  // ZELT_ZELT_API_WAIT_H_
