// zelt_iploadbalancing_tcp_farm_server: one back-end server of a TCP farm.
// Its body uses optional fields, several of them sent as null when unset.
#include <string>
#include <string_view>
#include <tuple>

#include "base/text.h"
#include "framework/resource.h"
#include "zelt/attribute_fields.h"
#include "zelt/helpers.h"
#include "zelt/iploadbalancing/service_object.h"
#include "zelt/iploadbalancing/records.h"
#include "zelt/ip_address.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::ResourceData;
using framework::Value;

base::Status ValidateAddress(const Value& value, const std::string&) {
  std::optional<IpAddress> address = ParseIpAddress(value.as_string());
  if (address && address->HasIpv4Form()) return {};
  return base::Status::Error(base::Format("Address %s is not an IPv4", {value.as_string()}));
}

// The server's attributes in the API's server but the cookie, which only a
// read sets; its optional fields go out as null when they hold no value. A
// removed display name goes out as null, which the API clears; left out, it
// would keep it.
constexpr auto kServerFields = std::tuple(
    Bind("display_name", &IpLoadbalancingTcpFarmServer::DisplayName).ClearedAsNull(),
    Bind("address", &IpLoadbalancingTcpFarmServer::Address).NotRead(),
    Bind("port", &IpLoadbalancingTcpFarmServer::Port),
    Bind("proxy_protocol_version", &IpLoadbalancingTcpFarmServer::ProxyProtocolVersion),
    Bind("chain", &IpLoadbalancingTcpFarmServer::Chain),
    Bind("weight", &IpLoadbalancingTcpFarmServer::Weight),
    Bind("probe", &IpLoadbalancingTcpFarmServer::Probe),
    Bind("ssl", &IpLoadbalancingTcpFarmServer::Ssl),
    Bind("backup", &IpLoadbalancingTcpFarmServer::Backup),
    Bind("status", &IpLoadbalancingTcpFarmServer::Status));

// A server's writes fail in words that name its farm.
base::Status CallingWithFarmError(const ResourceData& data, std::string_view path,
                                  const base::Status& error) {
  return base::Status::Error(base::Format("calling %s with %d:\n\t %s",
                                          {path, data.GetInt("farm_id"), error.message()}));
}

// Unlike the other service objects, a server reports a failed read or
// delete in its own words and logs its answers.
constexpr ServiceObjectShape<IpLoadbalancingTcpFarmServer> kServer{
    .collection = "/tcp/farm/%s/server",
    .parent = ImportPart{"farm_id", /*integer=*/true, "farm"},
    .id = &IpLoadbalancingTcpFarmServer::ServerId,
    .noun = "server",
    .title = "TCP farm server",
    .like = [](const IpLoadbalancingTcpFarmServer& sent) {
      return base::Format("address %q and display name %q",
                          {sent.Address.value_or(""), sent.DisplayName.value_or("")});
    },
    .logs_bodies = true,
    .read_more = [](ResourceData& data, const IpLoadbalancingTcpFarmServer& server) {
      if (server.Cookie) data.SetString("cookie", *server.Cookie);
      // The address as written stays when the API spells it otherwise
      // (192.0.2.1 for ::ffff:192.0.2.1): a spelling is no new server.
      if (server.Address && !SameIpAddress(*server.Address, data.GetString("address"))) {
        data.SetString("address", *server.Address);
      }
    },
    .create_failed = CallingWithFarmError,
    .update_failed = CallingWithFarmError,
    .read_failure = "calling %s :\n\t %q",
    .delete_failure = "calling %s :\n\t %s"};

}  // namespace

framework::ResourceType ResourceIpLoadbalancingTcpFarmServer() {
  framework::ResourceType type;
  type.description = "Manages one back-end server of a load balancer's TCP farm.";
  type.schema = {
      {"service_name", ServiceNameAttribute()},
      {"farm_id", Attribute::Int()
                      .Required()
                      .ForceNew()
                      .Validate(ValidateObjectId(/*zero_is_none=*/false))
                      .Description("The id of the TCP farm the server belongs to.")},
      {"display_name", Attribute::String().Optional().Description("The server's display name.")},
      {"address", Attribute::String()
                      .Required()
                      .ForceNew()
                      .Validate(ValidateAddress)
                      .Description("The server's IPv4 address.")},
      {"ssl", Attribute::Bool().Optional().Default(Value::Bool(false)).Description(
                  "Whether the connection to the server is encrypted.")},
      {"cookie", Attribute::String().Computed().Description(
                     "The cookie that keeps a client on this server, as the service sets it.")},
      {"port", Attribute::Int().Optional().Validate(ValidatePortNumber()).Description(
                   "The server's port; the farm's port when left out.")},
      {"proxy_protocol_version",
       Attribute::String()
           .Optional()
           .Validate(ValidateEnum({"v1", "v2", "v2-ssl", "v2-ssl-cn"}))
           .Description("The PROXY protocol version sent to the server: `v1`, `v2`, "
                        "`v2-ssl` or `v2-ssl-cn`.")},
      {"chain", Attribute::String().Optional().Description(
                    "The certificate chain that checks the server's certificate.")},
      {"weight", Attribute::Int().Optional().Default(Value::Int(1)).Description(
                     "The server's share of the connections, relative to the other servers.")},
      {"probe", Attribute::Bool().Optional().Default(Value::Bool(false)).Description(
                    "Whether the farm's probe checks this server.")},
      {"backup", Attribute::Bool().Optional().Default(Value::Bool(false)).Description(
                     "Whether the server only serves when the others are down.")},
      {"status", Attribute::String()
                     .Required()
                     .Validate(ValidateEnum({"active", "inactive"}))
                     .Description("Whether the server takes connections: `active` or `inactive`.")},
  };
  SetServiceObjectCallbacks(type, kServer, kServerFields);
  return type;
}

framework::ListResourceType ListIpLoadbalancingTcpFarmServer() {
  framework::ListResourceType list;
  list.description = "The servers of a TCP farm.";
  list.schema = ServiceListConfig(
      {{"farm_id", Attribute::Int().Required().Description("The id of the TCP farm.")}});
  list.list = ServiceObjectLister(kServer, kServerFields, [](const ResourceData& server) {
    return base::Format("server %s %s (%s:%d)", {server.Id(), server.GetString("display_name"),
                                                 server.GetString("address"), server.GetInt("port")});
  });
  return list;
}

}  // namespace zelt
