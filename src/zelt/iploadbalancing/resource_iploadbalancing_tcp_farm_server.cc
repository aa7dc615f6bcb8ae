// zelt_iploadbalancing_tcp_farm_server: one back-end server of a TCP farm.
// Its body uses optional fields, several of them sent as null when unset.
#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include "apiclient/error.h"
#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "zelt/attribute_fields.h"
#include "zelt/config.h"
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

// The server's attributes in the API's server; its optional fields go out
// as null when they hold no value. A removed display name goes out as null,
// which the API clears; left out, it would keep it.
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

std::string ServersPath(const ResourceData& data) {
  return ServicePath(data, "/tcp/farm/%s/server", {std::to_string(data.GetInt("farm_id"))});
}

std::string ServerPath(const ResourceData& data) {
  return ServicePath(data, "/tcp/farm/%s/server/%s",
                     {std::to_string(data.GetInt("farm_id")), data.Id()});
}

// A server's failures name its farm.
std::function<base::Status(const base::Status&)> CallingWithFarmError(const ResourceData& data,
                                                                       std::string path) {
  return [farm_id = data.GetInt("farm_id"), path = std::move(path)](const base::Status& error) {
    return base::Status::Error(
        base::Format("calling %s with %d:\n\t %s", {path, farm_id, error.message()}));
  };
}

base::Status CreateIpLoadbalancingTcpFarmServer(ResourceData& data, const std::any& meta) {
  const IpLoadbalancingTcpFarmServer sent = RecordFrom<IpLoadbalancingTcpFarmServer>(data, kServerFields);
  const std::string path = ServersPath(data);
  IpLoadbalancingTcpFarmServer created;
  return CreateServiceObject(
      data, meta,
      {.path = path,
       .body = &sent,
       .answer = &created,
       .answered_id = &created.ServerId,
       .noun = "server",
       .like = base::Format("address %q and display name %q",
                            {sent.Address.value_or(""), sent.DisplayName.value_or("")}),
       .failed = CallingWithFarmError(data, path)});
}

// Unlike the other service objects, a server's read reports a failure in
// its own words and logs the answer.
base::Status ReadIpLoadbalancingTcpFarmServer(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string path = ServerPath(data);
  IpLoadbalancingTcpFarmServer server;
  base::Status got = (*client)->Get(path, &server);
  if (!got.ok()) {
    // Gone, or its farm is: planned anew. Any other failure keeps it.
    if (apiclient::HasAPICode(got, 404)) {
      LogRemovedFromState(base::Format("TCP farm server %s of farm %d of service %s",
                                       {data.Id(), data.GetInt("farm_id"),
                                        data.GetString("service_name")}));
      data.SetId("");
      return {};
    }
    return base::Status::Error(base::Format("calling %s :\n\t %q", {path, got.message()}));
  }
  framework::Log(
      base::Format("[DEBUG] Response object from ZELT : %s", {apiclient::record::Text(server)}));
  if (base::Status same = CheckAnswerId(data.Id(), server.ServerId, "server", path); !same.ok()) {
    return same;
  }

  // What the answer leaves out (null or missing) stays as recorded.
  CopyFields(data, server, kServerFields);
  if (server.Cookie) data.SetString("cookie", *server.Cookie);
  // The address as written stays when the API spells it otherwise
  // (192.0.2.1 for ::ffff:192.0.2.1): a spelling is no new server.
  if (server.Address && !SameIpAddress(*server.Address, data.GetString("address"))) {
    data.SetString("address", *server.Address);
  }
  return {};
}

base::Status UpdateIpLoadbalancingTcpFarmServer(ResourceData& data, const std::any& meta) {
  const std::string path = ServerPath(data);
  const auto body = apiclient::record::ToJson(
      RecordFrom<IpLoadbalancingTcpFarmServer>(data, kServerFields), ClearedKeys(data, kServerFields));
  framework::Log(base::Format("[DEBUG] PUT %s : %v", {path, apiclient::json::Dump(body)}));
  return UpdateServiceObject(meta, path, body, CallingWithFarmError(data, path));
}

base::Status DeleteIpLoadbalancingTcpFarmServer(ResourceData& data, const std::any& meta) {
  return DeleteServiceObject(meta, ServerPath(data), "calling %s :\n\t %s");
}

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
  type.create = CreateIpLoadbalancingTcpFarmServer;
  type.read = ReadIpLoadbalancingTcpFarmServer;
  type.update = UpdateIpLoadbalancingTcpFarmServer;
  type.delete_ = DeleteIpLoadbalancingTcpFarmServer;
  type.import = ImportServiceObject("SERVICE/FARM/SERVER", {{"farm_id", /*integer=*/true}});
  type.identity = framework::Identity::Of({"service_name", "farm_id", "id"});
  return type;
}

framework::ListResourceType ListIpLoadbalancingTcpFarmServer() {
  framework::ListResourceType list;
  list.description = "The servers of a TCP farm.";
  list.schema = ServiceListConfig(
      {{"farm_id", Attribute::Int().Required().Description("The id of the TCP farm.")}});
  list.list = [](const ResourceData& config, framework::ListResults& results,
                 const std::any& meta) -> base::Status {
    return ListServiceObjects(config, results, meta,
                              {.suffix = "/tcp/farm/%s/server",
                               .parent = ImportPart{"farm_id", /*integer=*/true},
                               .read = ReadIpLoadbalancingTcpFarmServer,
                               .display = [](const ResourceData& server) {
                                 return base::Format("server %s %s (%s:%d)",
                                                     {server.Id(), server.GetString("display_name"),
                                                      server.GetString("address"), server.GetInt("port")});
                               }});
  };
  return list;
}

}  // namespace zelt
