// zelt_iploadbalancing: finds exactly one load-balancer service of the
// account by any of its properties. The API has no search: every service is
// listed and fetched, and the filters are applied here.
#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "framework/set.h"
#include "zelt/attribute_fields.h"
#include "zelt/config.h"
#include "zelt/helpers.h"
#include "zelt/iploadbalancing/records.h"
#include "zelt/path.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::AttributeKind;
using framework::ResourceData;
using framework::Value;

// A set of zones in one order, duplicates and unnamed entries (null in an
// answer) dropped; no list stays no list.
std::optional<std::vector<std::string>> ZoneSet(std::optional<std::vector<std::string>> zones) {
  if (!zones) return zones;
  std::erase(*zones, std::string());
  std::sort(zones->begin(), zones->end());
  zones->erase(std::unique(zones->begin(), zones->end()), zones->end());
  return zones;
}

// Zone lists are sets: equal when they hold the same zones, in whatever
// order. An absent list equals only an absent one, not an empty one.
bool SameZones(const std::optional<std::vector<std::string>>& a,
                 const std::optional<std::vector<std::string>>& b) {
  return ZoneSet(a) == ZoneSet(b);
}

// An orderable zone is keyed by its name alone.
int OrderableZoneHash(const Value& element) {
  return framework::HashString(element.field("name").as_string());
}

// The filters, each also filled in from the service found, and the fields
// of the service they test.
constexpr auto kFilterFields = std::tuple(
    Bind("ipv6", &IpLoadbalancing::IPv6).ReadAlways(),
    Bind("ipv4", &IpLoadbalancing::IPv4).ReadAlways(),
    Bind("zone", &IpLoadbalancing::Zone).NotRead(),
    Bind("offer", &IpLoadbalancing::Offer).ReadAlways(),
    Bind("service_name", &IpLoadbalancing::ServiceName).ReadAlways(),
    Bind("ip_loadbalancing", &IpLoadbalancing::Address).ReadAlways(),
    Bind("state", &IpLoadbalancing::State).ReadAlways(),
    Bind("nexal_eligibility", &IpLoadbalancing::NexalEligibility).ReadAlways(),
    Bind("nexal_name", &IpLoadbalancing::NexalName).ReadAlways(),
    Bind("display_name", &IpLoadbalancing::DisplayName).ReadAlways(),
    Bind("ssl_configuration", &IpLoadbalancing::SslConfiguration).ReadAlways());

// Whether `service` passes `filter`. A filter at its zero value (an empty
// text, false, no zone) takes no part; a text passes when equal, zones when
// the same set, and nexal_eligibility, set, only a service that has it.
template <class T>
bool Passes(const ResourceData& data, const IpLoadbalancing& service,
            const AttributeField<IpLoadbalancing, T>& filter) {
  auto [wanted, present] = data.GetOk(filter.attribute);
  if (!present) return true;
  const T& field = service.*filter.member;
  if constexpr (std::is_same_v<T, std::string>) {
    return wanted.as_string() == field;
  } else if constexpr (std::is_same_v<T, bool>) {
    return field;
  } else {
    return SameZones(data.GetStringList(filter.attribute), field);
  }
}

// Whether `service` passes every filter, tried in the table's order.
bool Matches(const ResourceData& data, const IpLoadbalancing& service) {
  return std::apply([&](const auto&... filter) { return (Passes(data, service, filter) && ...); },
                    kFilterFields);
}

base::Status SetServiceAttributes(ResourceData& data, const IpLoadbalancing& service) {
  // The metrics token is a secret: the literal writes it empty.
  framework::Log(base::Format("[DEBUG] zelt_iploadbalancing details: %s",
                              {apiclient::record::Literal(service)}));
  if (service.ServiceName.empty()) return base::Status::Error("serviceName cannot be empty");
  if (!service.Zone) return base::Status::Error("zone cannot be nil");
  if (service.Offer.empty()) return base::Status::Error("offer cannot be empty");
  if (service.Address.empty()) return base::Status::Error("ipLoadbalancing cannot be empty");
  if (service.State.empty()) return base::Status::Error("state cannot be empty");

  data.SetId(service.ServiceName);
  CopyFields(data, service, kFilterFields);
  data.SetStringSet("zone", *ZoneSet(service.Zone));
  data.SetString("metrics_token", service.MetricsToken);

  std::vector<Value> zones;
  for (const auto& zone : service.OrderableZones) {
    if (!zone) continue;  // a null entry names no zone
    zones.push_back(Value::Object(
        {{"name", Value::String(zone->Name)}, {"plan_code", Value::String(zone->PlanCode)}}));
  }
  data.Set("orderable_zone", Value::Set(std::move(zones)));
  return {};
}

base::Status ReadIpLoadbalancing(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  framework::Log("[DEBUG] Will list available iploadbalancing services");
  std::vector<std::string> names;
  base::Status listed = (*client)->Get("/ipLoadbalancing", &names);
  if (!listed.ok()) {
    return base::Status::Error(
        base::Format("Error calling /ipLoadbalancing:\n\t %q", {listed.message()}));
  }

  // Every service is fetched, also after a match: a failure anywhere ends
  // the search rather than leaving a second match unseen.
  std::vector<IpLoadbalancing> matches;
  for (const std::string& name : names) {
    IpLoadbalancing service;
    base::Status got = (*client)->Get(ApiPath("/ipLoadbalancing/%s", {name}), &service);
    if (!got.ok()) {
      return base::Status::Error(
          base::Format("Error calling /ipLoadbalancing/%s:\n\t %q", {name, got.message()}));
    }
    if (Matches(data, service)) matches.push_back(std::move(service));
  }
  if (matches.empty()) {
    return base::Status::Error(
        "Your query returned no results. Please change your search criteria and try again.");
  }
  if (matches.size() > 1) {
    return base::Status::Error(
        "Your query returned more than one result. Please try a more specific search criteria");
  }
  return SetServiceAttributes(data, matches.front());
}

// A filter that is also filled in from the service found.
Attribute Filter(Attribute attribute, std::string description) {
  return attribute.Optional().Computed().Description(std::move(description));
}

}  // namespace

framework::DataSourceType DataSourceIpLoadbalancing() {
  framework::DataSourceType type;
  type.description = "Finds exactly one load-balancer service of the account by any combination of its properties.";
  type.schema = {
      {"ipv6", Filter(Attribute::String().Validate(ValidateWith(ValidateIpV6)),
                      "The service's IPv6 address.")},
      {"ipv4", Filter(Attribute::String().Validate(ValidateWith(ValidateIpV4)),
                      "The service's IPv4 address.")},
      {"zone", Filter(Attribute::SetOf(AttributeKind::kString).ForceNew(),
                      "The zones the service runs in; as a filter, exactly these zones.")},
      {"offer", Filter(Attribute::String(), "The service's offer.")},
      {"service_name", Filter(Attribute::String(),
                              "The service's internal name, the `service_name` of the other "
                              "load-balancer types.")},
      {"ip_loadbalancing", Filter(Attribute::String().Validate(ValidateWith(ValidateIp)),
                                  "The service's own IP address.")},
      {"state", Filter(Attribute::String().Validate(ValidateEnum(
                           {"blacklisted", "deleted", "free", "ok", "quarantined", "suspended"})),
                       "The service's state: `blacklisted`, `deleted`, `free`, `ok`, "
                       "`quarantined` or `suspended`.")},
      {"nexal_eligibility", Filter(Attribute::Bool(),
                                   "Whether the service can join a Nexal network. Only true "
                                   "filters: false matches every service.")},
      {"nexal_name", Filter(Attribute::String(), "The Nexal network the service is attached to.")},
      {"display_name", Filter(Attribute::String(), "The service's display name.")},
      {"ssl_configuration", Filter(Attribute::String().Validate(ValidateEnum({"intermediate", "modern"})),
                                   "The service's SSL configuration: `intermediate` or `modern`.")},
      {"metrics_token", Attribute::String().Computed().Sensitive().Description(
                            "The token that reads the service's metrics.")},
      {"orderable_zone",
       Attribute::SetOfBlocks({
                                  {"name", Attribute::String().Computed().Description("The zone's name.")},
                                  {"plan_code", Attribute::String().Computed().Description(
                                                    "The plan code that orders the zone.")},
                              })
           .Computed()
           .Hash(OrderableZoneHash)
           .Description("The zones the service can be extended to.")},
  };
  type.read = ReadIpLoadbalancing;
  return type;
}

}  // namespace zelt
