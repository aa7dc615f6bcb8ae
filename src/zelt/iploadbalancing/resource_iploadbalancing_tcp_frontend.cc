// zelt_iploadbalancing_tcp_frontend: the listening side of a load-balancer
// service (port, zone, allowed and dedicated address blocks) with an
// optional default farm.
#include <string>
#include <tuple>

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

std::string FrontendPath(const ResourceData& data) {
  return ServicePath(data, "/tcp/frontend/%s", {data.Id()});
}

base::Status CreateIpLoadbalancingTcpFrontend(ResourceData& data, const std::any& meta) {
  if (base::Status valid = CheckAddressBlocks(data); !valid.ok()) return valid;

  const auto sent = RecordFrom<IpLoadbalancingTcpFrontend>(data, kFrontendFields);
  const std::string path = ServicePath(data, "/tcp/frontend");
  IpLoadbalancingTcpFrontend created;
  base::Status posted = CreateServiceObject(
      data, meta,
      {.path = path,
       .body = &sent,
       .answer = &created,
       .answered_id = &created.FrontendId,
       .noun = "frontend",
       .like = base::Format("zone %q, port %q and display name %q",
                            {sent.Zone, sent.Port, sent.DisplayName}),
       .failed = [path](const base::Status& error) {
         return base::Status::Error(base::Format("calling POST %s:\n\t %s", {path, error.message()}));
       }});
  if (!posted.ok()) return posted;
  // The id is the create's; the rest what the answer holds.
  CopyFields(data, created, kFrontendFields);
  return {};
}

base::Status ReadIpLoadbalancingTcpFrontend(ResourceData& data, const std::any& meta) {
  IpLoadbalancingTcpFrontend frontend;
  base::Result<bool> found = ReadServiceObject(
      data, meta,
      {.path = FrontendPath(data),
       .answer = &frontend,
       .answered_id = &frontend.FrontendId,
       .noun = "frontend",
       .object = base::Format("TCP frontend %s of service %s", {data.Id(), data.GetString("service_name")})});
  if (!found.ok() || !*found) return found.status();
  CopyFields(data, frontend, kFrontendFields);
  return {};
}

base::Status UpdateIpLoadbalancingTcpFrontend(ResourceData& data, const std::any& meta) {
  if (base::Status valid = CheckAddressBlocks(data); !valid.ok()) return valid;
  return UpdateServiceObject(meta, FrontendPath(data),
                             apiclient::record::ToJson(
                                 RecordFrom<IpLoadbalancingTcpFrontend>(data, kFrontendFields),
                                 ClearedKeys(data, kFrontendFields)));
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
  type.identity = framework::Identity::Of({"service_name", "id"});
  return type;
}

framework::ListResourceType ListIpLoadbalancingTcpFrontend() {
  framework::ListResourceType list;
  list.description = "The TCP frontends of a load-balancer service.";
  list.schema = ServiceListConfig();
  list.list = [](const ResourceData& config, framework::ListResults& results,
                 const std::any& meta) -> base::Status {
    return ListServiceObjects(config, results, meta,
                              {.suffix = "/tcp/frontend",
                               .read = ReadIpLoadbalancingTcpFrontend,
                               .display = [](const ResourceData& frontend) {
                                 return base::Format("frontend %s %s (port %s, %s)",
                                                     {frontend.Id(), frontend.GetString("display_name"),
                                                      frontend.GetString("port"), frontend.GetString("zone")});
                               }});
  };
  return list;
}

}  // namespace zelt
