/*
 * Checks attribute texts, turns API errors and answers into the outcome a read callback returns,
 * and moves values between resource data and optional request fields. The validators report
 * through the status they return, and ValidateWith and ValidateEnum wrap them for use in a schema.
 * A read hands a failed call to CheckDeleted and the id of a good answer to CheckAnswerId. Nothing
 * here keeps state of its own; changes go to the ResourceData passed in.
 */
#include "zelt/helpers.h"

#include <algorithm>
#include <utility>

#include "apiclient/error.h"
#include "base/text.h"
#include "framework/log.h"
#include "zelt/ip_address.h"

namespace zelt {
namespace {

base::Status Invalid(std::string_view format, std::string_view value) {
  return base::Status::Error(base::Format(format, {value}));
}

}  // namespace

base::Status ValidateIpBlock(std::string_view value) {
  if (ParseIpBlock(value)) return {};
  return Invalid("Value %s is not a valid IP block", value);
}

base::Status ValidateIp(std::string_view value) {
  if (ParseIpAddress(value)) return {};
  return Invalid("Value %s is not a valid IP", value);
}

base::Status ValidateIpV4(std::string_view value) {
  std::optional<IpAddress> address = ParseIpAddress(value);
  // The parse result is tested before its form is asked for, since a text that is no address
  // leaves the optional empty. Together with ValidateIpV6 this splits the valid addresses in two:
  // each passes exactly one of the two checks.
  if (address && address->HasIpv4Form()) return {};
  return Invalid("Value %s is not a valid IPv4", value);
}

base::Status ValidateIpV6(std::string_view value) {
  std::optional<IpAddress> address = ParseIpAddress(value);
  if (address && !address->HasIpv4Form()) return {};
  return Invalid("Value %s is not a valid IPv6", value);
}

base::Status ValidateStringEnum(std::string_view value, const std::vector<std::string>& allowed) {
  if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) return {};
  return base::Status::Error(base::Format("Value %s is not among valid values (%s)",
                                          {value, base::FormatList(allowed)}));
}

framework::ValidateFunc ValidateWith(TextValidator validator) {
  return [validator = std::move(validator)](const framework::Value& value, const std::string&) {
    return validator(value.as_string());
  };
}

framework::ValidateFunc ValidateEnum(std::vector<std::string> allowed) {
  // The closure owns the list, so a caller may pass a temporary; ValidateStringEnum only borrows
  // it for one call.
  return ValidateWith([allowed = std::move(allowed)](std::string_view value) {
    return ValidateStringEnum(value, allowed);
  });
}

base::Status CheckDeleted(framework::ResourceData& data, const base::Status& error,
                          std::string_view path, std::string_view object) {
  if (error.ok()) return {};
  // Only a 404 may clear the id. A timeout or a refused login does not show that the object is
  // gone, so it falls through to the error with the id kept.
  if (apiclient::HasAPICode(error, 404)) {
    data.SetId("");
    LogRemovedFromState(object);
    return {};
  }
  return base::Status::Error(base::Format("calling %s:\n\t %s", {path, error.message()}));
}

void LogRemovedFromState(std::string_view object) {
  framework::Log(
      base::Format("[WARN] ZELT %s no longer exists: removed from the state", {object}));
}

base::Status CheckAnswerId(std::string_view asked, std::string_view answered,
                           std::string_view noun, std::string_view path) {
  // An exact match returns first, so the wording below serves mismatches only. With noun "farm",
  // asked "42" and answered "0", the error says: names no farm id instead of "42".
  if (answered == asked) return {};
  const std::string named = answered.empty() || answered == "0"
                                ? base::Format("no %s id", {noun})
                                : base::Format("%s %q", {noun, answered});
  return base::Status::Error(base::Format("calling %s:\n\t the answer names %s instead of %q",
                                          {path, named, asked}));
}

base::Status CheckAnswerId(std::string_view asked, int64_t answered, std::string_view noun,
                           std::string_view path) {
  // Zero becomes the empty text, so both overloads report a missing id alike. Other numbers are
  // compared as plain decimal text: an asked "042" does not match an answered 42.
  return CheckAnswerId(asked, answered == 0 ? std::string() : std::to_string(answered), noun, path);
}

std::optional<std::vector<std::string>> OptionalStringList(const framework::ResourceData& data,
                                                          std::string_view key) {
  std::vector<std::string> items = data.GetStringList(key);
  if (items.empty()) return std::nullopt;
  return items;
}

void SetReported(framework::ResourceData& data, std::string_view key, std::string text) {
  // A zero value is skipped only when GetOk finds nothing under the key. If the data holds "web"
  // and the API now reports "", the empty text is written and the change shows.
  if (text.empty() && !data.GetOk(key).second) return;
  data.SetString(key, std::move(text));
}

void SetReported(framework::ResourceData& data, std::string_view key, int64_t number) {
  if (number == 0 && !data.GetOk(key).second) return;
  data.SetInt(key, number);
}

void SetReported(framework::ResourceData& data, std::string_view key, bool flag) {
  if (!flag && !data.GetOk(key).second) return;
  data.SetBool(key, flag);
}

std::optional<bool> OptionalBool(const framework::Value& value) {
  if (value.kind() != framework::Value::Kind::kBool) return std::nullopt;
  return value.as_bool();
}

std::optional<int64_t> OptionalInt(const framework::Value& value) {
  if (value.kind() != framework::Value::Kind::kInt) return std::nullopt;
  return value.as_int();
}

std::optional<std::string> OptionalString(const framework::Value& value) {
  // The kind is tested first, so as_string() is called on string values only.
  if (value.kind() != framework::Value::Kind::kString || value.as_string().empty()) {
    return std::nullopt;
  }
  return value.as_string();
}

}  // namespace zelt
