// zelt_iploadbalancing_tcp_frontend: the listening side of a load-balancer
// service (port, zone, allowed and dedicated address blocks) with an
// optional default farm.
#include <string>
#include <string_view>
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
using framework::AttributeKind;
using framework::ResourceData;
using framework::Value;

// Checked when applied rather than when validated, member by member in the
// set's order: the first bad block of `allowed_source`, then of
// `dedicated_ipfo`, is reported.
base::Status CheckAddressBlocks(const ResourceData& data) {
  for (const char* key : {"allowed_source", "dedicated_ipfo"}) {
    for (const std::string& block : data.GetStringList(key)) {
      base::Status valid = ValidateIpBlock(block);
      if (!valid.ok()) {
        return base::Status::Error(
            base::Format("Error validating `%s` value: %s", {key, valid.message()}));
      }
    }
  }
  return {};
}

// The frontend's attributes in the API's frontend. What the user cleared is
// sent cleared: left out, the API would keep it (an allow-list that could
// never be removed). Emptied blocks go out as [], a removed display name
// and an id set to 0 as null; no farm or certificate has id 0.
constexpr auto kFrontendFields = std::tuple(
    Bind("port", &IpLoadbalancingTcpFrontend::Port).ReadAlways(),
    Bind("zone", &IpLoadbalancingTcpFrontend::Zone).ReadAlways(),
    Bind("allowed_source", &IpLoadbalancingTcpFrontend::AllowedSource).ClearedAsEmpty(),
    Bind("dedicated_ipfo", &IpLoadbalancingTcpFrontend::DedicatedIpFo).ClearedAsEmpty(),
    Bind("disabled", &IpLoadbalancingTcpFrontend::Disabled),
    Bind("ssl", &IpLoadbalancingTcpFrontend::Ssl),
    Bind("display_name", &IpLoadbalancingTcpFrontend::DisplayName).ClearedAsNull(),
    Bind("default_farm_id", &IpLoadbalancingTcpFrontend::DefaultFarmId).ZeroIsNone().ClearedAsNull(),
    Bind("default_ssl_id", &IpLoadbalancingTcpFrontend::DefaultSslId).ZeroIsNone().ClearedAsNull());

// The create's answer is the frontend: it is read from there.
constexpr ServiceObjectShape<IpLoadbalancingTcpFrontend> kFrontend{
    .collection = "/tcp/frontend",
    .id = &IpLoadbalancingTcpFrontend::FrontendId,
    .noun = "frontend",
    .title = "TCP frontend",
    .like = [](const IpLoadbalancingTcpFrontend& sent) {
      return base::Format("zone %q, port %q and display name %q",
                          {sent.Zone, sent.Port, sent.DisplayName});
    },
    .copy_create_answer = true,
    .check = CheckAddressBlocks,
    .create_failed = [](const ResourceData&, std::string_view path, const base::Status& error) {
      return base::Status::Error(base::Format("calling POST %s:\n\t %s", {path, error.message()}));
    }};

}  // namespace

framework::ResourceType ResourceIpLoadbalancingTcpFrontend() {
  framework::ResourceType type;
  type.description = "Manages one TCP frontend of a load-balancer service: the port it listens on, who may connect and its default farm.";
  type.schema = {
      {"service_name", ServiceNameAttribute()},
      {"port", Attribute::String().Required().Validate(ValidateFrontendPorts()).Description(
                   "The port or ports the frontend listens on, as text: `80`, `80,443` or "
                   "`8000-8100`.")},
      {"zone", Attribute::String().Required().Description(
                   "The zone of the service the frontend listens in (one of the service's zones, "
                   "or `all`).")},
      {"allowed_source", Attribute::SetOf(AttributeKind::kString).Optional().Computed().Description(
                             "The address blocks (CIDR) allowed to connect; every source when "
                             "empty. Left out, the service keeps the ones it has: `[]` "
                             "removes them.")},
      {"dedicated_ipfo", Attribute::SetOf(AttributeKind::kString).Optional().Computed().Description(
                             "The failover address blocks (CIDR) the frontend listens on. Left "
                             "out, the service keeps the ones it has: `[]` removes them.")},
      {"default_farm_id", Attribute::Int()
                              .Optional()
                              .Computed()
                              .Validate(ValidateObjectId(/*zero_is_none=*/true))
                              .Description("The id of the TCP farm that takes the connections; "
                                           "0 for none.")},
      {"default_ssl_id", Attribute::Int()
                             .Optional()
                             .Computed()
                             .Validate(ValidateObjectId(/*zero_is_none=*/true))
                             .Description("The id of the SSL certificate the frontend presents; "
                                          "0 for none.")},
      {"disabled", Attribute::Bool().Optional().Default(Value::Bool(false)).Description(
                       "Whether the frontend is switched off.")},
      {"ssl", Attribute::Bool().Optional().Default(Value::Bool(false)).Description(
                  "Whether the frontend terminates SSL.")},
      {"display_name", Attribute::String().Optional().Description("The frontend's display name.")},
  };
  SetServiceObjectCallbacks(type, kFrontend, kFrontendFields);
  return type;
}

framework::ListResourceType ListIpLoadbalancingTcpFrontend() {
  framework::ListResourceType list;
  list.description = "The TCP frontends of a load-balancer service.";
  list.schema = ServiceListConfig();
  list.list = ServiceObjectLister(kFrontend, kFrontendFields, [](const ResourceData& frontend) {
    return base::Format("frontend %s %s (port %s, %s)",
                        {frontend.Id(), frontend.GetString("display_name"),
                         frontend.GetString("port"), frontend.GetString("zone")});
  });
  return list;
}

}  // namespace zelt
