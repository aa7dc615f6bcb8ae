// The `timeouts` block: how long a resource type's waits may take, per
// operation, as users of the host know it from other providers:
//
//   resource "zelt_cloud_network_private" "n" {
//     timeouts {
//       create = "30m"
//     }
//   }
//
// A type declares its defaults next to its schema; only the operations it
// declares appear in the block:
//
//   type.timeouts = {.create = std::chrono::minutes(10), .delete_ = std::chrono::minutes(10)};
//
// and a callback takes its wait's limit from its data:
//
//   framework::WaitLimit limit = data.WaitLimit(framework::Operation::kCreate);
//
// The values never reach an API: the engine keeps them in the state as
// configured, and a plan that changes only them updates in place without
// calling the type's update.
#ifndef ZELT_FRAMEWORK_TIMEOUTS_H_
#define ZELT_FRAMEWORK_TIMEOUTS_H_

#include <array>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/status.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

enum class Operation { kCreate, kRead, kUpdate, kDelete };
inline constexpr std::array<Operation, 4> kOperations = {Operation::kCreate, Operation::kRead,
                                                         Operation::kUpdate, Operation::kDelete};

// The block's attribute for `op`: "create", "read", "update", "delete".
std::string_view OperationName(Operation op);

inline constexpr char kTimeoutsBlockName[] = "timeouts";

// A type's default per operation; zero: the operation does not wait, and
// the block has no attribute for it.
struct Timeouts {
  base::Clock::Duration create{0};
  base::Clock::Duration read{0};
  base::Clock::Duration update{0};
  base::Clock::Duration delete_{0};

  base::Clock::Duration Of(Operation op) const;
  bool Declares(Operation op) const { return Of(op) > base::Clock::Duration::zero(); }
  bool declared() const;
};

// The block's attributes (optional strings), each described with its
// default.
SchemaMap TimeoutsSchema(const Timeouts& defaults);

// A duration as users write them: "45s", "10m", "1h30m", "1.5h", "500ms".
// Positive only: a wait that may take no time at all is no wait.
base::Result<base::Clock::Duration> ParseDuration(std::string_view text);

// "10m", "1h30m", "45s": the short text of a whole number of seconds
// (base::FormatDuration for anything finer).
std::string ShortDurationText(base::Clock::Duration d);

// The limit one wait runs under, and the setting that raises it
// ("timeouts.create of zelt_cloud_network_private").
struct WaitLimit {
  base::Clock::Duration timeout{0};
  std::string setting;
};

// A wait that ran out (its error carries WaitTimeoutError, state_waiter.h)
// says which setting to raise: "<error>: raise <setting> to wait longer".
// Any other outcome is returned as it is.
base::Status WithRaiseAdvice(base::Status waited, const WaitLimit& limit);
// The same advice for a caller that knows its wait ran out by other means.
std::string RaiseAdvice(const WaitLimit& limit);

// The limit for `op` under the configured block `configured` (an object of
// texts, or null): the configured text when it parses, else the default.
base::Clock::Duration ConfiguredTimeout(const Timeouts& defaults, const Value& configured, Operation op);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_TIMEOUTS_H_
