// zelt_iploadbalancing_tcp_farm: a pool of back-end servers of a load-balancer
// service, with its balancing method and an optional health probe. Servers
// and frontends refer to it by the id the API gives it.
#include <string>
#include <tuple>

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

// Checks the `interval` of a `probe` block. Both ends of the range are accepted: 30 and 3600 pass,
// 29 and 3601 fail. The schema's default of 30 sits exactly on the lower bound, so raising that
// bound means raising the default with it, or a block that leaves `interval` out would carry a
// value the check refuses.
base::Status ValidateProbeInterval(const Value& value, const std::string&) {
  if (value.as_int() < 30 || value.as_int() > 3600) {
    // The bounds stand here as plain text, and again in the description of `interval`; a change to
    // the comparison has to be carried to both.
    return base::Status::Error("Probe interval not in 30..3600 range");
  }
  return {};
}

// The probe the body always carries: the first `probe` block in the set's
// order, or an empty one (no probe) without a block. An answer without a
// probe, or with the empty one, reads as no blocks.
constexpr auto kProbeFields = std::tuple(
    Bind("match", &IpLoadbalancingTcpFarmProbe::Match),
    Bind("port", &IpLoadbalancingTcpFarmProbe::Port),
    Bind("interval", &IpLoadbalancingTcpFarmProbe::Interval),
    Bind("negate", &IpLoadbalancingTcpFarmProbe::Negate),
    Bind("pattern", &IpLoadbalancingTcpFarmProbe::Pattern),
    Bind("force_ssl", &IpLoadbalancingTcpFarmProbe::ForceSsl),
    Bind("url", &IpLoadbalancingTcpFarmProbe::URL),
    Bind("method", &IpLoadbalancingTcpFarmProbe::Method),
    Bind("type", &IpLoadbalancingTcpFarmProbe::Type));

// The farm's attributes in the API's farm but the zone, which is fixed once
// the farm exists (sent on create, read apart). A value the user removed
// goes out as null, which the API clears; left out, it would keep it. A
// removed probe is the empty probe.
constexpr auto kFarmFields = std::tuple(
    Bind("nexal_network_id", &IpLoadbalancingTcpFarm::NexalNetworkId).ClearedAsNull(),
    Bind("port", &IpLoadbalancingTcpFarm::Port).ClearedAsNull(),
    Bind("stickiness", &IpLoadbalancingTcpFarm::Stickiness).ClearedAsNull(),
    Bind("balance", &IpLoadbalancingTcpFarm::Balance).ClearedAsNull(),
    Bind("display_name", &IpLoadbalancingTcpFarm::DisplayName).ClearedAsNull(),
    BindFirstBlock("probe", &IpLoadbalancingTcpFarm::Probe, kProbeFields)
        .NoneWithout(&IpLoadbalancingTcpFarmProbe::Type));

// One constant describes the farm to the shared service-object code, and both the resource and the
// list below are built from it, so an edit here reaches both. A farm sits directly under the
// service: the collection has no placeholder and no `parent` is set, unlike a farm's servers,
// whose path needs the farm id. The designated initializers have to keep the order in which the
// struct declares its members.
constexpr ServiceObjectShape<IpLoadbalancingTcpFarm> kFarm{
    .collection = "/tcp/farm",
    .id = &IpLoadbalancingTcpFarm::FarmId,
    .noun = "farm",
    .title = "TCP farm",
    .like = [](const IpLoadbalancingTcpFarm& sent) {
      // The values follow the placeholders by position: zone, port, display name. The zone is not
      // among kFarmFields, so this text shows it only for a farm that `create_only` has filled in.
      return base::Format("zone %q, port %d and display name %q",
                          {sent.Zone, sent.Port, sent.DisplayName});
    },
    .create_only = [](const ResourceData& data, IpLoadbalancingTcpFarm& sent) {
      // This is what puts the zone in the body, as kFarmFields does not bind it. An update has no
      // need of it: `zone` is ForceNew in the schema, so a changed zone replaces the farm instead
      // of updating it.
      sent.Zone = data.GetString("zone");
    },
    .read_more = [](ResourceData& data, const IpLoadbalancingTcpFarm& farm) {
      // An answer without a zone leaves the stored one alone: with "all" stored, an empty zone
      // keeps "all", while any other text is written over it. Storing the empty text would look
      // like a change of a ForceNew attribute and call for a new farm.
      if (!farm.Zone.empty()) data.SetString("zone", farm.Zone);
    }};

}  // namespace

// Builds the resource from two parts that meet only through attribute names: the schema says what
// a user may write, and kFarmFields and kProbeFields say which record member each name fills. A
// new attribute therefore needs an entry in both, spelled alike. `zone` is the exception, carried
// by the two lambdas of kFarm.
framework::ResourceType ResourceIpLoadbalancingTcpFarm() {
  framework::ResourceType type;
  type.description = "Manages one TCP farm of a load-balancer service: a pool of back-end servers with a balancing method and an optional health probe.";
  // Only `service_name` and `zone` are required, so a farm may be written without a port, a
  // balance or a probe. Inside a `probe` block only `type` is required, and kFarmFields relies on
  // that: a probe without a type counts as no probe. A block holding just `type` still gets an
  // interval, the default of 30.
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
  // The farm has no callbacks of its own, unlike the refresh resource, which assigns its create,
  // read and delete by hand. What is particular to a farm belongs in kFarm or kFarmFields.
  SetServiceObjectCallbacks(type, kFarm, kFarmFields);
  return type;
}

// Lists farms with the same shape and field table as the resource, so a change to either constant
// also affects what is listed.
framework::ListResourceType ListIpLoadbalancingTcpFarm() {
  framework::ListResourceType list;
  list.description = "The TCP farms of a load-balancer service.";
  // No extra argument is needed, since the service alone locates the farms; the list of a farm's
  // servers has to add `farm_id` here.
  list.schema = ServiceListConfig();
  // The label is made from resource data, not from the API's record, so its keys are the schema's
  // names and must follow a rename there. Farm 12 named "web" in zone "all" gives "farm 12 web
  // (tcp, all)"; an empty display name leaves two spaces after the id.
  list.list = ServiceObjectLister(kFarm, kFarmFields, [](const ResourceData& farm) {
    return base::Format("farm %s %s (tcp, %s)",
                        {farm.Id(), farm.GetString("display_name"), farm.GetString("zone")});
  });
  return list;
}

}  // namespace zelt
