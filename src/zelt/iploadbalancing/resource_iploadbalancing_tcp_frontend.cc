// zelt_iploadbalancing_tcp_frontend: the listening side of a load-balancer
// service (port, zone, allowed and dedicated address blocks) with an
// optional default farm.
#include <string>

#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/resource.h"
#include "zelt/call_outcome.h"
#include "zelt/config.h"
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
    for (const std::string& block : OptionalStringList(data, key).value_or(std::vector<std::string>{})) {
      base::Status valid = ValidateIpBlock(block);
      if (!valid.ok()) {
        return base::Status::Error(
            base::Format("Error validating `%s` value: %s", {key, valid.message()}));
      }
    }
  }
  return {};
}

// `port` is one port, a range "8000-8100" or a comma-separated list of
// both, each port 1..65535; anything else the API refuses. Blanks around a
// piece are left for the API to judge.
bool PortNumberText(std::string_view text, int64_t* port) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *port = std::stoll(std::string(text));
  return *port >= 1 && *port <= 65535;
}

base::Status ValidateFrontendPort(const Value& value, const std::string&) {
  const std::string& text = value.as_string();
  std::string_view rest = text;
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    const size_t dash = piece.find('-');
    int64_t first = 0, last = 0;
    const bool valid = dash == std::string_view::npos
                           ? PortNumberText(piece, &first)
                           : PortNumberText(piece.substr(0, dash), &first) &&
                                 PortNumberText(piece.substr(dash + 1), &last) &&
                                 first <= last;
    if (!valid) {
      return base::Status::Error(base::Format(
          "Value %q is not a port (1..65535), a range of ports (\"8000-8100\") or a "
          "comma-separated list of them",
          {text}));
    }
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
}

std::optional<int32_t> PresentId(const ResourceData& data, const char* key) {
  auto [value, present] = data.GetOk(key);
  if (!present) return std::nullopt;  // 0 included: no farm has id 0
  std::optional<int64_t> id = OptionalInt(value);
  if (!id) return std::nullopt;
  return static_cast<int32_t>(*id);
}

IpLoadbalancingTcpFrontend FrontendFields(const ResourceData& data) {
  IpLoadbalancingTcpFrontend frontend;
  frontend.Port = data.GetString("port");
  frontend.Zone = data.GetString("zone");
  frontend.AllowedSource = OptionalStringList(data, "allowed_source").value_or(std::vector<std::string>{});
  frontend.DedicatedIpFo = OptionalStringList(data, "dedicated_ipfo").value_or(std::vector<std::string>{});
  frontend.Disabled = OptionalBool(data.Get("disabled"));
  frontend.Ssl = OptionalBool(data.Get("ssl"));
  frontend.DisplayName = data.GetString("display_name");
  frontend.DefaultFarmId = PresentId(data, "default_farm_id");
  frontend.DefaultSslId = PresentId(data, "default_ssl_id");
  return frontend;
}

std::string FrontendPath(const ResourceData& data) {
  return ServicePath(data, "/tcp/frontend/%s", {data.Id()});
}

// Copies an answer into `data`; the id is the caller's (the one asked for,
// or the create's).
void CopyTcpFrontend(const IpLoadbalancingTcpFrontend& frontend,
                                    ResourceData& data) {
  SetReported(data, "display_name", frontend.DisplayName);
  data.SetString("port", frontend.Port);
  data.SetString("zone", frontend.Zone);
  data.SetStringSet("allowed_source", frontend.AllowedSource);
  data.SetStringSet("dedicated_ipfo", frontend.DedicatedIpFo);
  // What the answer leaves out (null or missing) stays as recorded.
  if (frontend.DefaultFarmId) data.SetInt("default_farm_id", *frontend.DefaultFarmId);
  if (frontend.DefaultSslId) data.SetInt("default_ssl_id", *frontend.DefaultSslId);
  if (frontend.Disabled) data.SetBool("disabled", *frontend.Disabled);
  if (frontend.Ssl) data.SetBool("ssl", *frontend.Ssl);
}

base::Status CreateIpLoadbalancingTcpFrontend(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  if (base::Status valid = CheckAddressBlocks(data); !valid.ok()) return valid;

  const IpLoadbalancingTcpFrontend sent = FrontendFields(data);
  const std::string path = ServicePath(data, "/tcp/frontend");
  IpLoadbalancingTcpFrontend created;
  base::Status posted = PostNewObject(
      **client, path, &sent, &created, [&] { return created.FrontendId > 0; }, "frontend",
      base::Format("zone %q, port %q and display name %q", {sent.Zone, sent.Port, sent.DisplayName}),
      [&](const base::Status& error) {
        return base::Status::Error(base::Format("calling POST %s:\n\t %s", {path, error.message()}));
      });
  if (!posted.ok()) return posted;
  data.SetId(std::to_string(created.FrontendId));
  CopyTcpFrontend(created, data);
  return {};
}

base::Status ReadIpLoadbalancingTcpFrontend(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string path = FrontendPath(data);
  IpLoadbalancingTcpFrontend frontend;
  base::Status got = (*client)->Get(path, &frontend);
  // A frontend deleted outside is planned anew; any other failure keeps it.
  if (!got.ok()) return CheckDeleted(data, got, path,
                                      base::Format("TCP frontend %s of service %s", {data.Id(), data.GetString("service_name")}));
  if (base::Status same = CheckAnswerId(data.Id(), frontend.FrontendId, "frontend", path);
      !same.ok()) {
    return same;
  }
  CopyTcpFrontend(frontend, data);
  return {};
}

base::Status UpdateIpLoadbalancingTcpFrontend(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string path = FrontendPath(data);
  if (base::Status valid = CheckAddressBlocks(data); !valid.ok()) return valid;
  // What the user cleared is sent cleared: left out, the API would keep it
  // (an allow-list that could never be removed). Emptied blocks go out as
  // [], a removed display name and an id set to 0 as null.
  const auto body = apiclient::record::ToJson(
      FrontendFields(data),
      {.send_empty = ClearedKeys(data, {{"allowed_source", "allowedSource"},
                                        {"dedicated_ipfo", "dedicatedIpfo"}}),
       .send_null = ClearedKeys(data, {{"display_name", "displayName"},
                                       {"default_farm_id", "defaultFarmId"},
                                       {"default_ssl_id", "defaultSslId"}})});
  base::Status put = (*client)->Put(path, &body, nullptr);
  if (!put.ok()) return CallingError(path, put);
  return {};
}

base::Status DeleteIpLoadbalancingTcpFrontend(ResourceData& data, const std::any& meta) {
  return DeleteServiceObject(meta, FrontendPath(data));
}

}  // namespace

framework::ResourceType ResourceIpLoadbalancingTcpFrontend() {
  framework::ResourceType type;
  type.description = "Manages one TCP frontend of a load-balancer service: the port it listens on, who may connect and its default farm.";
  type.schema = {
      {"service_name", ServiceNameAttribute()},
      {"port", Attribute::String().Required().Validate(ValidateFrontendPort).Description(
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
  type.create = CreateIpLoadbalancingTcpFrontend;
  type.read = ReadIpLoadbalancingTcpFrontend;
  type.update = UpdateIpLoadbalancingTcpFrontend;
  type.delete_ = DeleteIpLoadbalancingTcpFrontend;
  type.import = ImportServiceObject("SERVICE/FRONTEND");
  return type;
}

}  // namespace zelt
