/*
 * Changes, looks up and checks the objects of a hosted zone through the API, and turns an import
 * id into state. Update and delete follow one path: get the client from meta, send the request,
 * then refresh the zone, where a failed refresh is logged and the change still counts as done.
 * Nothing is kept between calls: the zone and the id are taken from the resource data, so both
 * must be set before an update, a delete or an answer check.
 */
#include "zelt/dns/zone.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "apiclient/error.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/retry.h"
#include "framework/timeouts.h"
#include "zelt/config.h"
#include "zelt/helpers.h"
#include "zelt/path.h"

namespace zelt {
namespace {

// "Record" for "record", as messages name a kind.
std::string KindTitle(std::string_view kind) {
  // The cast to unsigned char keeps toupper defined for bytes above 127, which a plain char may
  // hold as negative numbers.
  std::string title(kind);
  title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  return title;
}

}  // namespace

base::Status RefreshZone(const framework::ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  const std::string zone = data.GetString("zone");
  framework::Log(base::Format("[INFO] Refresh ZELT Zone: %s", {zone}));
  base::Status refreshed =
      (*client)->Post(ApiPath("/domain/zone/%s/refresh", {zone}), nullptr, nullptr);
  if (!refreshed.ok()) {
    return base::Status::Error(
        base::Format("Error refresh ZELT Zone: %s", {refreshed.message()}));
  }
  return {};
}

// A failed refresh never fails the change that came before it.
void RefreshZoneOrWarn(const framework::ResourceData& data, const std::any& meta,
                       std::string_view change) {
  base::Status refreshed = RefreshZone(data, meta);
  if (!refreshed.ok()) {
    framework::Log(base::Format("[WARN] ZELT Domain zone refresh after %s failed: %s",
                                {change, refreshed.message()}));
  }
}

// Each attempt overwrites last_api_error and ran_out, so afterwards both describe the final
// attempt alone. With answers 404, 404, 500 the lookup stops at the 500, carries that error and
// adds no advice about the wait. Without retry_not_found there is one attempt, and a 404 is final.
base::Result<DomainZoneRecord> GetZoneRecord(apiclient::Client& client,
                                                        std::string_view zone,
                                                        std::string_view id,
                                                        std::optional<framework::WaitLimit> retry_not_found) {
  const std::string path = ApiPath("/domain/zone/%s/record/%s", {zone, id});
  DomainZoneRecord record;
  std::optional<apiclient::APIError> last_api_error;
  bool ran_out = false;  // the last attempt would have tried again
  auto attempt = [&]() {
    DomainZoneRecord fetched;
    base::Status got = client.Get(path, &fetched);
    if (got.ok()) {
      record = std::move(fetched);
      return framework::Attempt::Success();
    }
    const apiclient::APIError* api = apiclient::AsAPIError(got);
    // A failure that is no API error clears the one from an earlier attempt; otherwise a lookup
    // that got a 404 and then lost the connection would be reported as a missing record.
    last_api_error = api != nullptr ? std::optional(*api) : std::nullopt;
    ran_out = retry_not_found && api != nullptr && api->Code == 404;
    if (ran_out) return framework::Attempt::Retryable(got);
    return framework::Attempt::NonRetryable(got);
  };
  const base::Status found =
      retry_not_found ? framework::Retry(retry_not_found->timeout, attempt) : attempt().error();
  if (!found.ok()) {
    std::string message = base::Format("Unable to find zone record %s/%s after retries: %s",
                                       {zone, id, found.message()});
    if (ran_out) message += ": " + framework::RaiseAdvice(*retry_not_found);
    // Callers tell a record that is gone (404) from one they cannot reach.
    if (last_api_error) return base::Status::WithPayload(std::move(message), *last_api_error);
    return base::Status::Error(std::move(message));
  }
  return record;
}

base::Status DeleteFromZone(const framework::ResourceData& data, const std::any& meta,
                            std::string_view kind) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string noun = KindTitle(kind);
  const std::string zone = data.GetString("zone");
  framework::Log(base::Format("[INFO] Deleting ZELT %s: %s.%s, %s",
                              {noun, zone, data.GetString("subdomain"), data.Id()}));
  base::Status deleted =
      (*client)->Delete(ApiPath("/domain/zone/%s/%s/%s", {zone, kind, data.Id()}), nullptr);
  // An object that is already gone is what the delete wanted.
  if (apiclient::HasAPICode(deleted, 404)) {
    framework::Log(base::Format("[INFO] ZELT %s %s of zone %s was already deleted",
                                {noun, data.Id(), zone}));
  } else if (!deleted.ok()) {
    return base::Status::Error(
        base::Format("Error deleting ZELT %s: %s", {noun, deleted.message()}));
  }

  // Reached after a 404 as well: the object may have been removed without a refresh, which would
  // leave its removal pending.
  RefreshZoneOrWarn(data, meta, std::string(kind) + " deletion");
  return {};
}

base::Status UpdateInZone(const framework::ResourceData& data, const std::any& meta,
                          std::string_view kind, std::string_view literal,
                          const nlohmann::ordered_json& body) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string title = KindTitle(kind);
  framework::Log(base::Format("[DEBUG] ZELT %s update configuration: %s", {title, literal}));
  base::Status put = (*client)->Put(
      ApiPath("/domain/zone/%s/%s/%s", {data.GetString("zone"), kind, data.Id()}), &body, nullptr);
  // Any failure returns before the refresh, so an OK result means that the API took the body, even
  // if the refresh then failed. The redirection update relies on this when it marks its attributes
  // as applied.
  if (!put.ok()) {
    return base::Status::Error(base::Format("Failed to update ZELT %s: %s", {title, put.message()}));
  }
  RefreshZoneOrWarn(data, meta, std::string(kind) + " update");
  return {};
}

base::Status CheckAnswerNamesObject(const framework::ResourceData& data, int64_t answered_id,
                                    std::string_view answered_zone, std::string_view noun,
                                    std::string_view path) {
  base::Status same_id = CheckAnswerId(data.Id(), answered_id, noun, path);
  if (!same_id.ok()) return same_id;
  const std::string zone = data.GetString("zone");
  // This form of std::equal compares lengths too, so "example.org" does not match "example.org.uk"
  // and no iterator runs past the shorter name.
  const bool same_zone =
      answered_zone.empty() ||
      std::equal(zone.begin(), zone.end(), answered_zone.begin(), answered_zone.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      });
  if (same_zone) return {};
  return CheckAnswerId(zone, answered_zone, "zone", path);
}

SplittingImporter ImportIdDotZone() {
  SplittingImporter importer;
  importer.import = [](framework::ResourceData& data, const std::any&) -> base::Status {
    const std::string given = data.Id();
    // An id holds digits alone while a zone has dots of its own, so the first dot is the one that
    // separates them.
    const size_t dot = given.find('.');
    if (dot == std::string::npos) {
      return base::Status::Error("Import Id is not ZELT_ID.zone formatted");
    }
    const std::string id = given.substr(0, dot);
    const std::string zone = given.substr(dot + 1);
    // The id is kept as text, so "042" and "42" would be two ids for one object. The test for a
    // leading zero also refuses "0"; an empty id comes from input such as ".example.org".
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || id[0] == '0') {
      return base::Status::Error(
          base::Format("Import Id %q is not ZELT_ID.zone formatted: ZELT_ID must be the decimal "
                       "id the API gave, not %q",
                       {given, id}));
    }
    if (zone.empty()) {
      return base::Status::Error(base::Format(
          "Import Id %q is not ZELT_ID.zone formatted: the zone after the first \".\" is empty",
          {given}));
    }
    // Both parts have passed their checks by now, so a refused import id leaves data as it was.
    data.SetString("zone", zone);
    data.SetId(id);
    return {};
  };
  // The reverse of import: id 4213 and zone example.org join to "4213.example.org".
  importer.join = [](const framework::Value& state) {
    return StateText(state, "id") + "." + StateText(state, "zone");
  };
  return importer;
}

std::string NameInZone(std::string_view subdomain, std::string_view zone) {
  if (subdomain.empty()) return std::string(zone);
  return std::string(subdomain) + "." + std::string(zone);
}

}  // namespace zelt
