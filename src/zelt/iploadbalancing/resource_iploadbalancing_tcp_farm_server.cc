// zelt_iploadbalancing_tcp_farm_server: one back-end server of a TCP farm.
// Its body uses optional fields, several of them sent as null when unset.
#include <string>

#include "apiclient/error.h"
#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "zelt/call_outcome.h"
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

std::optional<int32_t> IntField(const Value& value) {
  std::optional<int64_t> number = OptionalInt(value);
  if (!number) return std::nullopt;
  return static_cast<int32_t>(*number);
}

IpLoadbalancingTcpFarmServer ServerFields(const ResourceData& data) {
  IpLoadbalancingTcpFarmServer server;
  server.DisplayName = OptionalString(data.Get("display_name"));
  server.Address = OptionalString(data.Get("address"));
  server.Port = IntField(data.Get("port"));
  server.ProxyProtocolVersion = OptionalString(data.Get("proxy_protocol_version"));
  server.Chain = OptionalString(data.Get("chain"));
  server.Weight = IntField(data.Get("weight"));
  server.Probe = OptionalBool(data.Get("probe"));
  server.Ssl = OptionalBool(data.Get("ssl"));
  server.Backup = OptionalBool(data.Get("backup"));
  server.Status = OptionalString(data.Get("status"));
  return server;
}

std::string ServersPath(const ResourceData& data) {
  return ServicePath(data, "/tcp/farm/%s/server", {std::to_string(data.GetInt("farm_id"))});
}

std::string ServerPath(const ResourceData& data) {
  return ServicePath(data, "/tcp/farm/%s/server/%s",
                     {std::to_string(data.GetInt("farm_id")), data.Id()});
}

base::Status CallingWithFarmError(const ResourceData& data, std::string_view path,
                                  const base::Status& error) {
  return base::Status::Error(base::Format("calling %s with %d:\n\t %s",
                                          {path, data.GetInt("farm_id"), error.message()}));
}

base::Status CreateIpLoadbalancingTcpFarmServer(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const IpLoadbalancingTcpFarmServer sent = ServerFields(data);
  const std::string path = ServersPath(data);
  IpLoadbalancingTcpFarmServer created;
  base::Status posted = PostNewObject(
      **client, path, &sent, &created, [&] { return created.ServerId > 0; }, "server",
      base::Format("address %q and display name %q",
                   {sent.Address.value_or(""), sent.DisplayName.value_or("")}),
      [&](const base::Status& error) { return CallingWithFarmError(data, path, error); });
  if (!posted.ok()) return posted;
  data.SetId(std::to_string(created.ServerId));
  return {};
}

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
  if (server.Probe) data.SetBool("probe", *server.Probe);
  if (server.Ssl) data.SetBool("ssl", *server.Ssl);
  if (server.Backup) data.SetBool("backup", *server.Backup);
  // The address as written stays when the API spells it otherwise
  // (192.0.2.1 for ::ffff:192.0.2.1): a spelling is no new server.
  if (server.Address && !SameIpAddress(*server.Address, data.GetString("address"))) {
    data.SetString("address", *server.Address);
  }
  if (server.DisplayName) data.SetString("display_name", *server.DisplayName);
  if (server.Cookie) data.SetString("cookie", *server.Cookie);
  if (server.Port) data.SetInt("port", *server.Port);
  if (server.ProxyProtocolVersion) {
    data.SetString("proxy_protocol_version", *server.ProxyProtocolVersion);
  }
  if (server.Chain) data.SetString("chain", *server.Chain);
  if (server.Weight) data.SetInt("weight", *server.Weight);
  if (server.Status) data.SetString("status", *server.Status);
  return {};
}

base::Status UpdateIpLoadbalancingTcpFarmServer(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string path = ServerPath(data);
  // A removed display name goes out as null, which the API clears; left
  // out, it would keep it.
  const auto body = apiclient::record::ToJson(
      ServerFields(data), {.send_null = ClearedKeys(data, {{"display_name", "displayName"}})});
  framework::Log(base::Format("[DEBUG] PUT %s : %v", {path, apiclient::json::Dump(body)}));
  base::Status put = (*client)->Put(path, &body, nullptr);
  if (!put.ok()) return CallingWithFarmError(data, path, put);
  return {};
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
  return type;
}

}  // namespace zelt
