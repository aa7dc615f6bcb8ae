// Small helpers shared by the resource and data-source types: attribute
// validators, the "404 means gone" test of read callbacks, and conversions
// from resource data to optional request fields.
//
//   {"address", Attribute::String().Required().Validate(zelt::ValidateWith(zelt::ValidateIp))},
//   {"mode", Attribute::String().Optional().Validate(zelt::ValidateEnum({"tcp", "udp"}))},
//
//   base::Status err = client->Get(path, &record);
//   if (!err.ok()) return zelt::CheckDeleted(data, err, path);
#ifndef ZELT_ZELT_HELPERS_H_
#define ZELT_ZELT_HELPERS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace zelt {

// Each returns OK or the error "Value <text> is not a valid ...".
base::Status ValidateIpBlock(std::string_view value);  // "192.0.2.0/24", "fd12:34::/64"
base::Status ValidateIp(std::string_view value);       // either form
base::Status ValidateIpV4(std::string_view value);     // IPv4-mapped IPv6 passes
base::Status ValidateIpV6(std::string_view value);     // IPv4-mapped IPv6 fails
// Exact, case-sensitive match against one of `allowed`.
base::Status ValidateStringEnum(std::string_view value, const std::vector<std::string>& allowed);

// An attribute validator that hands the attribute's text to `validator` and
// reports its error, if any, as the attribute's only error.
using TextValidator = std::function<base::Status(std::string_view value)>;
framework::ValidateFunc ValidateWith(TextValidator validator);
// ValidateWith(ValidateStringEnum) for a fixed list.
framework::ValidateFunc ValidateEnum(std::vector<std::string> allowed);

// For read callbacks after a failed API call on `path`: an API error 404
// means the object is gone, so the id is cleared, "[WARN] ZELT <object> no
// longer exists: removed from the state" logged and OK returned (return at
// once; the framework then drops the object). `object` names it for users,
// e.g. "TCP farm 42 of service lb-1". Any other error becomes
// "calling <path>:\n\t <error>" and `data` is left unchanged.
base::Status CheckDeleted(framework::ResourceData& data, const base::Status& error,
                          std::string_view path, std::string_view object);

// The WARN line CheckDeleted writes, for reads that learn of a removal some
// other way (an object listed as gone, its parent answered 404).
void LogRemovedFromState(std::string_view object);

// For read callbacks whose answer names the object: a read keeps the id it
// asked for. An answer that names no id (missing, empty or 0) or another
// one than `asked` is an error, so that the state keeps the object instead
// of recording an id that would orphan it:
// "calling <path>:\n\t the answer names <noun> <answered> instead of <asked>".
base::Status CheckAnswerId(std::string_view asked, std::string_view answered,
                           std::string_view noun, std::string_view path);
base::Status CheckAnswerId(std::string_view asked, int64_t answered, std::string_view noun,
                           std::string_view path);

// A set-of-strings attribute as a list in the set's order; no list when the
// attribute is unset or its set is empty (no list is sent as JSON null).
std::optional<std::vector<std::string>> OptionalStringList(const framework::ResourceData& data,
                                                          std::string_view key);

// For reads: sets `key` to what the API reports, except a zero value
// ("", 0, false) for an attribute that holds none, which stays null as a
// configuration that leaves it out records it (so that `jsonencode` of the
// object, a common refresh keeper, does not change with a read).
void SetReported(framework::ResourceData& data, std::string_view key, std::string text);
void SetReported(framework::ResourceData& data, std::string_view key, int64_t number);
void SetReported(framework::ResourceData& data, std::string_view key, bool flag);

// Optional request fields from values read out of resource data. A null,
// unknown or differently kinded value gives no value. false and 0 give present
// values; the empty text gives no value.
std::optional<bool> OptionalBool(const framework::Value& value);
std::optional<int64_t> OptionalInt(const framework::Value& value);
std::optional<std::string> OptionalString(const framework::Value& value);

}  // namespace zelt

#endif  // ZELT_ZELT_HELPERS_H_
