/*
 * Turns the texts of a `timeouts` block into wait limits and tells users how to change them.
 * TimeoutsSchema builds the block from the declared defaults, ConfiguredTimeout later picks the
 * parsed text or the default, and WithRaiseAdvice names the setting once a wait has run out.
 * OperationName supplies the key for both the schema and the lookup, which keeps the two in step.
 */
#include "framework/timeouts.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <utility>

#include "base/text.h"
#include "framework/state_waiter.h"

namespace framework {
namespace {

base::Status NotADuration(std::string_view text) {
  return base::Status::Error(
      base::Format("%q is not a duration such as \"45s\", \"10m\" or \"1h30m\"", {text}));
}

// Nanoseconds per unit, longest suffix first so that "ms" is not read as "m".
struct Unit {
  std::string_view suffix;
  double nanoseconds;
};
constexpr Unit kUnits[] = {{"ns", 1},    {"us", 1e3},  {"\xC2\xB5s", 1e3}, {"ms", 1e6},
                           {"h", 3.6e12}, {"m", 6e10}, {"s", 1e9}};

}  // namespace

std::string_view OperationName(Operation op) {
  switch (op) {
    case Operation::kCreate: return "create";
    case Operation::kRead: return "read";
    case Operation::kUpdate: return "update";
    case Operation::kDelete: return "delete";
  }
  return "";
}

base::Clock::Duration Timeouts::Of(Operation op) const {
  switch (op) {
    case Operation::kCreate: return create;
    case Operation::kRead: return read;
    case Operation::kUpdate: return update;
    case Operation::kDelete: return delete_;
  }
  return base::Clock::Duration::zero();
}

bool Timeouts::declared() const {
  for (Operation op : kOperations) {
    if (Declares(op)) return true;
  }
  return false;
}

SchemaMap TimeoutsSchema(const Timeouts& defaults) {
  SchemaMap schema;
  for (Operation op : kOperations) {
    if (!defaults.Declares(op)) continue;
    schema.emplace(std::string(OperationName(op)),
                   Attribute::String().Optional().Description(base::Format(
                       "How long the %s may wait, e.g. \"45s\", \"10m\" or \"1h30m\". Defaults to `%s`.",
                       {OperationName(op), ShortDurationText(defaults.Of(op))})));
  }
  return schema;
}

// Adds up pairs of number and unit until the text is used up: "1h30m" gives 3.6e12 + 30 * 6e10 =
// 5.4e12 nanoseconds. Units may come in any order and may repeat.
base::Result<base::Clock::Duration> ParseDuration(std::string_view text) {
  std::string_view rest = text;
  double total = 0;
  if (rest.empty()) return NotADuration(text);
  while (!rest.empty()) {
    size_t digits = 0;
    while (digits < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[digits])) || rest[digits] == '.')) {
      ++digits;
    }
    const std::string number(rest.substr(0, digits));
    // A sign is not a digit, so "-5m" has an empty number and stops here. A second dot is refused
    // because std::stod would quietly stop reading at it.
    if (number.empty() || number == "." || number.find('.') != number.rfind('.')) return NotADuration(text);
    rest.remove_prefix(digits);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (rest.substr(0, u.suffix.size()) == u.suffix) {
        unit = &u;
        break;
      }
    }
    // Also reached when nothing follows the digits, so a bare "10" is refused.
    if (unit == nullptr) return NotADuration(text);
    rest.remove_prefix(unit->suffix.size());
    total += std::stod(number) * unit->nanoseconds;
  }
  // The sum must reach one nanosecond, so "0s" fails. As a double the int64_t maximum rounds up to
  // 2^63, which no longer fits; hence >= and not >.
  if (!(total >= 1) || total >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    return base::Status::Error(base::Format("%q is not a positive duration a wait can take", {text}));
  }
  return base::Clock::Duration(static_cast<int64_t>(std::llround(total)));
}

std::string ShortDurationText(base::Clock::Duration d) {
  // Zero takes this way too, since the code below would give it an empty text.
  if (d % std::chrono::seconds(1) != base::Clock::Duration::zero() || d <= base::Clock::Duration::zero()) {
    return base::FormatDuration(d);
  }
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  std::string out;
  // Parts that are zero are left out: 5400 seconds give "1h30m", 3605 give "1h5s".
  if (seconds >= 3600) out += std::to_string(seconds / 3600) + "h";
  if (seconds % 3600 >= 60) out += std::to_string(seconds % 3600 / 60) + "m";
  if (seconds % 60 != 0) out += std::to_string(seconds % 60) + "s";
  return out;
}

std::string RaiseAdvice(const WaitLimit& limit) { return "raise " + limit.setting + " to wait longer"; }

base::Status WithRaiseAdvice(base::Status waited, const WaitLimit& limit) {
  const WaitTimeoutError* timeout = waited.payload<WaitTimeoutError>();
  if (timeout == nullptr || limit.setting.empty()) return waited;
  // Carried over into the new status so that callers can still recognise the timeout by its
  // payload.
  WaitTimeoutError payload = *timeout;
  return base::Status::WithPayload(waited.message() + ": " + RaiseAdvice(limit), std::move(payload));
}

base::Clock::Duration ConfiguredTimeout(const Timeouts& defaults, const Value& configured, Operation op) {
  const Value& text = configured.field(std::string(OperationName(op)));
  // A null, unknown or unparsable text falls through to the default without an error.
  if (text.kind() == Value::Kind::kString) {
    base::Result<base::Clock::Duration> parsed = ParseDuration(text.as_string());
    if (parsed.ok()) return *parsed;
  }
  return defaults.Of(op);
}

}  // namespace framework
