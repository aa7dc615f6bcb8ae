// zelt_iploadbalancing_tcp_farm: a pool of back-end servers of a load-balancer
// service, with its balancing method and an optional health probe. Servers
// and frontends refer to it by the id the API gives it.
#include <string>
#include <tuple>

#include "apiclient/record.h"
#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/resource.h"
#include "zelt/attribute_fields.h"
#include "zelt/helpers.h"
#include "zelt/iploadbalancing/service_object.h"
#include "zelt/iploadbalancing/records.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::ResourceData;
using framework::Value;

base::Status ValidateProbeInterval(const Value& value, const std::string&) {
  if (value.as_int() < 30 || value.as_int() > 3600) {
    return base::Status::Error("Probe interval not in 30..3600 range");
  }
  return {};
}

// The probe the body always carries: the first `probe` block in the set's
// order, or an empty one (no probe) without a block.
IpLoadbalancingTcpFarmProbe ProbeOf(const ResourceData& data) {
  IpLoadbalancingTcpFarmProbe probe;
  std::optional<std::string> block = FirstBlock(data, "probe");
  if (!block) return probe;
  probe.Match = data.GetString(*block + "match");
  probe.Port = static_cast<int32_t>(data.GetInt(*block + "port"));
  probe.Interval = static_cast<int32_t>(data.GetInt(*block + "interval"));
  probe.Negate = data.GetBool(*block + "negate");
  probe.Pattern = data.GetString(*block + "pattern");
  probe.ForceSsl = data.GetBool(*block + "force_ssl");
  probe.URL = data.GetString(*block + "url");
  probe.Method = data.GetString(*block + "method");
  probe.Type = data.GetString(*block + "type");
  return probe;
}

// The `probe` set as the API's probe makes it: one block, or none for the
// empty probe.
Value ProbeBlocks(const IpLoadbalancingTcpFarmProbe& probe) {
  if (probe.Type.empty()) return Value::Set({});
  return Value::Set({Value::Object({{"match", Value::String(probe.Match)},
                                    {"port", Value::Int(probe.Port)},
                                    {"interval", Value::Int(probe.Interval)},
                                    {"negate", Value::Bool(probe.Negate)},
                                    {"pattern", Value::String(probe.Pattern)},
                                    {"force_ssl", Value::Bool(probe.ForceSsl)},
                                    {"url", Value::String(probe.URL)},
                                    {"method", Value::String(probe.Method)},
                                    {"type", Value::String(probe.Type)}})});
}

// The farm's attributes in the API's farm but the zone (read apart) and the
// probe (a block of its own). A value the user removed goes out as null,
// which the API clears; left out, it would keep it.
constexpr auto kFarmFields = std::tuple(
    Bind("nexal_network_id", &IpLoadbalancingTcpFarm::NexalNetworkId).ClearedAsNull(),
    Bind("port", &IpLoadbalancingTcpFarm::Port).ClearedAsNull(),
    Bind("stickiness", &IpLoadbalancingTcpFarm::Stickiness).ClearedAsNull(),
    Bind("balance", &IpLoadbalancingTcpFarm::Balance).ClearedAsNull(),
    Bind("display_name", &IpLoadbalancingTcpFarm::DisplayName).ClearedAsNull());

// Everything but the zone, which is fixed once the farm exists. A removed
// probe is the empty probe.
IpLoadbalancingTcpFarm MutableFields(const ResourceData& data) {
  IpLoadbalancingTcpFarm farm = RecordFrom<IpLoadbalancingTcpFarm>(data, kFarmFields);
  farm.Probe = ProbeOf(data);
  return farm;
}

std::string FarmPath(const ResourceData& data) {
  return ServicePath(data, "/tcp/farm/%s", {data.Id()});
}

base::Status CreateIpLoadbalancingTcpFarm(ResourceData& data, const std::any& meta) {
  IpLoadbalancingTcpFarm sent = MutableFields(data);
  sent.Zone = data.GetString("zone");
  IpLoadbalancingTcpFarm created;
  return CreateServiceObject(
      data, meta,
      {.path = ServicePath(data, "/tcp/farm"),
       .body = &sent,
       .answer = &created,
       .answered_id = &created.FarmId,
       .noun = "farm",
       .like = base::Format("zone %q, port %d and display name %q",
                            {sent.Zone, sent.Port, sent.DisplayName})});
}

// Everything the API reports, so that a change made elsewhere (or an
// import) shows in the plan.
base::Status ReadIpLoadbalancingTcpFarm(ResourceData& data, const std::any& meta) {
  IpLoadbalancingTcpFarm farm;
  base::Result<bool> found = ReadServiceObject(
      data, meta,
      {.path = FarmPath(data),
       .answer = &farm,
       .answered_id = &farm.FarmId,
       .noun = "farm",
       .object = base::Format("TCP farm %s of service %s", {data.Id(), data.GetString("service_name")})});
  if (!found.ok() || !*found) return found.status();

  if (!farm.Zone.empty()) data.SetString("zone", farm.Zone);
  CopyFields(data, farm, kFarmFields);
  // The API holds one probe: the first block. When that is the one it
  // reports, the blocks stay as written, so that others the user wrote
  // (and which were never sent) do not plan a change on every run.
  const IpLoadbalancingTcpFarmProbe held = farm.Probe.value_or(IpLoadbalancingTcpFarmProbe{});
  if (apiclient::record::ToJson(held) != apiclient::record::ToJson(ProbeOf(data))) {
    data.Set("probe", ProbeBlocks(held));
  }
  return {};
}

base::Status UpdateIpLoadbalancingTcpFarm(ResourceData& data, const std::any& meta) {
  return UpdateServiceObject(
      meta, FarmPath(data), apiclient::record::ToJson(MutableFields(data), ClearedKeys(data, kFarmFields)));
}

base::Status DeleteIpLoadbalancingTcpFarm(ResourceData& data, const std::any& meta) {
  return DeleteServiceObject(meta, FarmPath(data));
}

}  // namespace

framework::ResourceType ResourceIpLoadbalancingTcpFarm() {
  framework::ResourceType type;
  type.description = "Manages one TCP farm of a load-balancer service: a pool of back-end servers with a balancing method and an optional health probe.";
  type.schema = {
      {"service_name", ServiceNameAttribute()},
      {"zone", Attribute::String().Required().ForceNew().Description(
                   "The zone of the service the farm runs in (one of the service's zones, or "
                   "`all`).")},
      {"balance", Attribute::String()
                      .Optional()
                      .Validate(ValidateEnum({"first", "leastconn", "roundrobin", "source"}))
                      .Description("How connections are spread over the servers: `first`, "
                                   "`leastconn`, `roundrobin` or `source`.")},
      {"display_name", Attribute::String().Optional().Description("The farm's display name.")},
      {"port", Attribute::Int().Optional().Validate(ValidatePortNumber()).Description(
                   "The port the servers listen on, unless a server sets its own.")},
      {"stickiness", Attribute::String()
                         .Optional()
                         .Validate(ValidateEnum({"sourceIp"}))
                         .Description("Keeps a client on one server: `sourceIp`.")},
      {"nexal_network_id", Attribute::Int()
                               .Optional()
                               .Validate(ValidateObjectId(/*zero_is_none=*/true))
                               .Description(
                                   "The Nexal network the farm reaches its servers through.")},
      {"probe",
       Attribute::SetOfBlocks({
                                  {"match", Attribute::String()
                                                .Optional()
                                                .Validate(ValidateEnum({"contains", "default",
                                                                        "internal", "matches",
                                                                        "status"}))
                                                .Description("How the answer is tested: `contains`, "
                                                             "`default`, `internal`, `matches` or "
                                                             "`status`.")},
                                  {"port", Attribute::Int()
                                               .Optional()
                                               .Validate(ValidatePortNumber())
                                               .Description("The port probed; the server's port "
                                                            "when left out.")},
                                  {"interval", Attribute::Int()
                                                   .Optional()
                                                   .Default(Value::Int(30))
                                                   .Validate(ValidateProbeInterval)
                                                   .Description("Seconds between two probes, "
                                                                "30 to 3600.")},
                                  {"negate", Attribute::Bool().Optional().Description(
                                                 "Whether the test's outcome is inverted.")},
                                  {"pattern", Attribute::String().Optional().Description(
                                                  "What the answer is tested against.")},
                                  {"force_ssl", Attribute::Bool().Optional().Description(
                                                    "Whether the probe uses SSL.")},
                                  {"url", Attribute::String().Optional().Description(
                                              "The URL an HTTP probe asks for.")},
                                  {"method", Attribute::String()
                                                 .Optional()
                                                 .Validate(ValidateEnum(
                                                     {"GET", "HEAD", "OPTIONS", "internal"}))
                                                 .Description("The method of an HTTP probe: `GET`, "
                                                              "`HEAD`, `OPTIONS` or `internal`.")},
                                  {"type", Attribute::String()
                                               .Required()
                                               .Validate(ValidateEnum({"http", "internal", "mysql",
                                                                       "oko", "pgsql", "smtp",
                                                                       "tcp"}))
                                               .Description("The kind of probe: `http`, `internal`, "
                                                            "`mysql`, `oko`, `pgsql`, `smtp` or "
                                                            "`tcp`.")},
                              })
           .Optional()
           .Description("The health probe of the farm's servers. Only one is used: the first in "
                        "the set's order.")},
  };
  type.create = CreateIpLoadbalancingTcpFarm;
  type.read = ReadIpLoadbalancingTcpFarm;
  type.update = UpdateIpLoadbalancingTcpFarm;
  type.delete_ = DeleteIpLoadbalancingTcpFarm;
  type.import = ImportServiceObject("SERVICE/FARM");
  type.identity = framework::Identity::Of({"service_name", "id"});
  return type;
}

framework::ListResourceType ListIpLoadbalancingTcpFarm() {
  framework::ListResourceType list;
  list.description = "The TCP farms of a load-balancer service.";
  list.schema = ServiceListConfig();
  list.list = [](const ResourceData& config, framework::ListResults& results,
                 const std::any& meta) -> base::Status {
    return ListServiceObjects(config, results, meta,
                              {.suffix = "/tcp/farm",
                               .read = ReadIpLoadbalancingTcpFarm,
                               .display = [](const ResourceData& farm) {
                                 return base::Format("farm %s %s (tcp, %s)",
                                                     {farm.Id(), farm.GetString("display_name"),
                                                      farm.GetString("zone")});
                               }});
  };
  return list;
}

}  // namespace zelt
