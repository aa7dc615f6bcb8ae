// API records of the load balancer, each declared once by its field table
// (apiclient/record.h).
#ifndef ZELT_ZELT_IPLOADBALANCING_RECORDS_H_
#define ZELT_ZELT_IPLOADBALANCING_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "apiclient/record.h"

namespace zelt {

using apiclient::Field;

// A zone where the service can be extended.
struct IpLoadbalancingOrderableZone {
  std::string Name;
  std::string PlanCode;

  static constexpr std::string_view kTypeName = "zelt.IpLoadbalancingOrderableZone";
  static constexpr auto Fields() {
    using R = IpLoadbalancingOrderableZone;
    return std::tuple(Field("Name", "name", &R::Name), Field("PlanCode", "plan_code", &R::PlanCode));
  }
};

// A load-balancer service, as "/ipLoadbalancing/{service}" answers it.
struct IpLoadbalancing {
  std::string IPv6;
  std::string IPv4;
  std::string MetricsToken;
  // Absent (no "zone", or null) differs from an empty list.
  std::optional<std::vector<std::string>> Zone;
  std::string Offer;
  std::string ServiceName;
  std::string Address;  // "ipLoadbalancing": the service's own address
  std::string State;
  std::vector<std::optional<IpLoadbalancingOrderableZone>> OrderableZones;  // null entries stay empty
  bool NexalEligibility = false;
  std::string NexalName;
  std::string SslConfiguration;
  std::string DisplayName;

  static constexpr std::string_view kTypeName = "zelt.IpLoadbalancing";
  static constexpr auto Fields() {
    using R = IpLoadbalancing;
    return std::tuple(Field("IPv6", "ipv6", &R::IPv6), Field("IPv4", "ipv4", &R::IPv4),
                      Field("MetricsToken", "metricsToken", &R::MetricsToken).Secret(),
                      Field("Zone", "zone", &R::Zone), Field("Offer", "offer", &R::Offer),
                      Field("ServiceName", "serviceName", &R::ServiceName),
                      Field("IpLoadbalancing", "ipLoadbalancing", &R::Address),
                      Field("State", "state", &R::State),
                      Field("OrderableZones", "orderableZone", &R::OrderableZones),
                      Field("NexalEligibility", "nexalEligibility", &R::NexalEligibility),
                      Field("NexalName", "nexalName", &R::NexalName),
                      Field("SslConfiguration", "sslConfiguration", &R::SslConfiguration),
                      Field("DisplayName", "displayName", &R::DisplayName));
  }
};

// The health probe of a TCP farm. A farm body always carries one; with
// every field empty it is "{}", which leaves the farm without a probe.
struct IpLoadbalancingTcpFarmProbe {
  std::string Match;
  int32_t Port = 0;
  int32_t Interval = 0;
  bool Negate = false;
  std::string Pattern;
  bool ForceSsl = false;
  std::string URL;
  std::string Method;
  std::string Type;

  static constexpr std::string_view kTypeName = "zelt.IpLoadbalancingTcpFarmBackendProbe";
  static constexpr auto Fields() {
    using R = IpLoadbalancingTcpFarmProbe;
    return std::tuple(Field("Match", "match", &R::Match).OmitEmpty(),
                      Field("Port", "port", &R::Port).OmitEmpty(),
                      Field("Interval", "interval", &R::Interval).OmitEmpty(),
                      Field("Negate", "negate", &R::Negate).OmitEmpty(),
                      Field("Pattern", "pattern", &R::Pattern).OmitEmpty(),
                      Field("ForceSsl", "forceSsl", &R::ForceSsl).OmitEmpty(),
                      Field("URL", "url", &R::URL).OmitEmpty(),
                      Field("Method", "method", &R::Method).OmitEmpty(),
                      Field("Type", "type", &R::Type).OmitEmpty());
  }
};

// A TCP farm: a pool of back-end servers of a service.
struct IpLoadbalancingTcpFarm {
  int32_t FarmId = 0;
  std::string Zone;
  int32_t NexalNetworkId = 0;
  int32_t Port = 0;
  std::string Stickiness;
  std::string Balance;
  std::optional<IpLoadbalancingTcpFarmProbe> Probe;
  std::string DisplayName;

  static constexpr std::string_view kTypeName = "zelt.IpLoadbalancingTcpFarm";
  static constexpr auto Fields() {
    using R = IpLoadbalancingTcpFarm;
    return std::tuple(Field("FarmId", "farmId", &R::FarmId).OmitEmpty(),
                      Field("Zone", "zone", &R::Zone).OmitEmpty(),
                      Field("NexalNetworkId", "nexalNetworkId", &R::NexalNetworkId).OmitEmpty(),
                      Field("Port", "port", &R::Port).OmitEmpty(),
                      Field("Stickiness", "stickiness", &R::Stickiness).OmitEmpty(),
                      Field("Balance", "balance", &R::Balance).OmitEmpty(),
                      Field("Probe", "probe", &R::Probe).OmitEmpty(),
                      Field("DisplayName", "displayName", &R::DisplayName).OmitEmpty());
  }
};

// One back-end server of a TCP farm. Its optional fields go out as null
// when they hold no value, except the display name and cookie, which are
// left out.
struct IpLoadbalancingTcpFarmServer {
  int32_t BackendId = 0;
  int32_t ServerId = 0;
  int32_t FarmId = 0;
  std::optional<std::string> DisplayName;
  std::optional<std::string> Address;
  std::optional<std::string> Cookie;
  std::optional<int32_t> Port;
  std::optional<std::string> ProxyProtocolVersion;
  std::optional<std::string> Chain;
  std::optional<int32_t> Weight;
  std::optional<bool> Probe;
  std::optional<bool> Ssl;
  std::optional<bool> Backup;
  std::optional<std::string> Status;

  static constexpr std::string_view kTypeName = "zelt.IpLoadbalancingTcpFarmServer";
  static constexpr auto Fields() {
    using R = IpLoadbalancingTcpFarmServer;
    return std::tuple(Field("BackendId", "backendId", &R::BackendId).OmitEmpty(),
                      Field("ServerId", "serverId", &R::ServerId).OmitEmpty(),
                      Field("FarmId", "farmId", &R::FarmId).OmitEmpty(),
                      Field("DisplayName", "displayName", &R::DisplayName).OmitEmpty(),
                      Field("Address", "address", &R::Address),
                      Field("Cookie", "cookie", &R::Cookie).OmitEmpty(),
                      Field("Port", "port", &R::Port),
                      Field("ProxyProtocolVersion", "proxyProtocolVersion", &R::ProxyProtocolVersion),
                      Field("Chain", "chain", &R::Chain), Field("Weight", "weight", &R::Weight),
                      Field("Probe", "probe", &R::Probe), Field("Ssl", "ssl", &R::Ssl),
                      Field("Backup", "backup", &R::Backup), Field("Status", "status", &R::Status));
  }
};

// A TCP frontend: the listening side of a service.
struct IpLoadbalancingTcpFrontend {
  int32_t FrontendId = 0;
  std::string Port;  // a text: a port or a range of ports
  std::string Zone;
  std::vector<std::string> AllowedSource;
  std::vector<std::string> DedicatedIpFo;
  std::optional<int32_t> DefaultFarmId;
  std::optional<int32_t> DefaultSslId;
  std::optional<bool> Disabled;
  std::optional<bool> Ssl;
  std::string DisplayName;

  static constexpr std::string_view kTypeName = "zelt.IpLoadbalancingTcpFrontend";
  static constexpr auto Fields() {
    using R = IpLoadbalancingTcpFrontend;
    return std::tuple(Field("FrontendId", "frontendId", &R::FrontendId).OmitEmpty(),
                      Field("Port", "port", &R::Port), Field("Zone", "zone", &R::Zone),
                      Field("AllowedSource", "allowedSource", &R::AllowedSource).OmitEmpty(),
                      Field("DedicatedIpFo", "dedicatedIpfo", &R::DedicatedIpFo).OmitEmpty(),
                      Field("DefaultFarmId", "defaultFarmId", &R::DefaultFarmId).OmitEmpty(),
                      Field("DefaultSslId", "defaultSslId", &R::DefaultSslId).OmitEmpty(),
                      Field("Disabled", "disabled", &R::Disabled), Field("Ssl", "ssl", &R::Ssl),
                      Field("DisplayName", "displayName", &R::DisplayName).OmitEmpty());
  }
};

// The action of an HTTP route: what the service does with a request that
// the route's rules match (send it to a farm, redirect it, reject it).
struct IpLoadbalancingHttpRouteAction {
  std::string Target;
  int32_t Status = 0;
  std::string Type;

  static constexpr std::string_view kTypeName = "zelt.IPLoadbalancingRouteHTTPAction";
  static constexpr auto Fields() {
    using R = IpLoadbalancingHttpRouteAction;
    return std::tuple(Field("Target", "target", &R::Target).OmitEmpty(),
                      Field("Status", "status", &R::Status).OmitEmpty(),
                      Field("Type", "type", &R::Type).OmitEmpty());
  }
};

// An HTTP route of a service. "status" and "routeId" come only in answers.
struct IpLoadbalancingHttpRoute {
  std::string Status;
  int32_t Weight = 0;
  std::optional<IpLoadbalancingHttpRouteAction> Action;
  int32_t RouteID = 0;
  std::string DisplayName;
  int32_t FrontendID = 0;

  static constexpr std::string_view kTypeName = "zelt.IPLoadbalancingRouteHTTP";
  static constexpr auto Fields() {
    using R = IpLoadbalancingHttpRoute;
    return std::tuple(Field("Status", "status", &R::Status).OmitEmpty(),
                      Field("Weight", "weight", &R::Weight).OmitEmpty(),
                      Field("Action", "action", &R::Action).OmitEmpty(),
                      Field("RouteID", "routeId", &R::RouteID).OmitEmpty(),
                      Field("DisplayName", "displayName", &R::DisplayName).OmitEmpty(),
                      Field("FrontendID", "frontendId", &R::FrontendID).OmitEmpty());
  }
};

// A rule of an HTTP route: a test of one field of a request. "ruleId" and
// "routeId" come only in answers; the path names the route.
struct IpLoadbalancingHttpRouteRule {
  int32_t RuleID = 0;
  int32_t RouteID = 0;
  std::string DisplayName;
  std::string Field;
  std::string Match;
  bool Negate = false;
  std::string Pattern;
  std::string SubField;

  static constexpr std::string_view kTypeName = "zelt.IPLoadbalancingRouteHTTPRule";
  static constexpr auto Fields() {
    using R = IpLoadbalancingHttpRouteRule;
    return std::tuple(apiclient::Field("RuleID", "ruleId", &R::RuleID).OmitEmpty(),
                      apiclient::Field("RouteID", "routeId", &R::RouteID).OmitEmpty(),
                      apiclient::Field("DisplayName", "displayName", &R::DisplayName).OmitEmpty(),
                      apiclient::Field("Field", "field", &R::Field).OmitEmpty(),
                      apiclient::Field("Match", "match", &R::Match).OmitEmpty(),
                      apiclient::Field("Negate", "negate", &R::Negate).OmitEmpty(),
                      apiclient::Field("Pattern", "pattern", &R::Pattern).OmitEmpty(),
                      apiclient::Field("SubField", "subField", &R::SubField).OmitEmpty());
  }
};

// One entry of a service's pending configuration changes.
struct IpLoadbalancingPendingChange {
  int32_t Number = 0;
  std::string Zone;

  static constexpr std::string_view kTypeName = "zelt.IPLoadbalancingRefreshPending";
  static constexpr auto Fields() {
    using R = IpLoadbalancingPendingChange;
    return std::tuple(Field("Number", "number", &R::Number), Field("Zone", "zone", &R::Zone));
  }
};

// What "/ipLoadbalancing/{service}/pendingChanges" answers.
using IpLoadbalancingPendingChanges = std::vector<IpLoadbalancingPendingChange>;

// A task of a service, such as the refresh that applies pending changes.
struct IpLoadbalancingTask {
  std::string CreationDate;
  std::string Status;
  int32_t Progress = 0;
  std::string Action;
  int32_t ID = 0;
  std::string DoneDate;
  std::vector<std::string> Zones;

  static constexpr std::string_view kTypeName = "zelt.IPLoadbalancingRefreshTask";
  static constexpr auto Fields() {
    using R = IpLoadbalancingTask;
    return std::tuple(Field("CreationDate", "creationDate", &R::CreationDate),
                      Field("Status", "status", &R::Status),
                      Field("Progress", "progress", &R::Progress),
                      Field("Action", "action", &R::Action), Field("ID", "id", &R::ID),
                      Field("DoneDate", "doneDate", &R::DoneDate),
                      Field("Zones", "zones", &R::Zones));
  }
};

// Every record above and every other shape an answer of the family is decoded
// into, for the records' tests and the fuzz target of answers: a new record
// joins this list. std::vector<std::string>: the names of the services;
// std::vector<int64_t>: the ids of a service's tasks.
using IpLoadbalancingRecords = apiclient::RecordList<IpLoadbalancingOrderableZone, IpLoadbalancing,
                                                     IpLoadbalancingTcpFarmProbe,
                                                     IpLoadbalancingTcpFarm,
                                                     IpLoadbalancingTcpFarmServer,
                                                     IpLoadbalancingTcpFrontend,
                                                     IpLoadbalancingHttpRouteAction,
                                                     IpLoadbalancingHttpRoute,
                                                     IpLoadbalancingHttpRouteRule,
                                                     IpLoadbalancingPendingChange,
                                                     IpLoadbalancingPendingChanges,
                                                     IpLoadbalancingTask, std::vector<std::string>,
                                                     std::vector<int64_t>>;

}  // namespace zelt

#endif  // ZELT_ZELT_IPLOADBALANCING_RECORDS_H_
