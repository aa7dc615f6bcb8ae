// zelt_iploadbalancing_tcp_frontend: the listening side of a load-balancer
// service (port, zone, allowed and dedicated address blocks) with an
// optional default farm.
#include <string>

#include "apiclient/zelt.h"
#include "base/text.h"
#include "zelt/call_outcome.h"
#include "zelt/config.h"
#include "zelt/helpers.h"
#include "zelt/iploadbalancing.h"
#include "zelt/iploadbalancing_types.h"
#include "zelt/type_constructors.h"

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
  // A set without a value counts as empty, so a frontend that has neither attribute passes. The
  // loop walks a vector that value_or returns by value, which the range-for keeps alive until it
  // ends.
  for (const char* key : {"allowed_source", "dedicated_ipfo"}) {
    for (const std::string& block : stringsFromSchema(data, key).value_or(std::vector<std::string>{})) {
      base::Status valid = validateIpBlock(block);
      if (!valid.ok()) {
        return base::Status::Error(
            base::Format("Error validating `%s` value: %s", {key, valid.message()}));
      }
    }
  }
  return {};
}

// Turns an optional id attribute into a field that is either empty or a real id. Without the
// presence test an unset farm or certificate could be sent as id 0.
std::optional<int32_t> PresentId(const ResourceData& data, const char* key) {
  auto [value, present] = data.GetOk(key);
  if (!present) return std::nullopt;  // 0 included: no farm has id 0
  std::optional<int64_t> id = getNilIntPointer(value);
  if (!id) return std::nullopt;
  return static_cast<int32_t>(*id);
}

// Builds the request record for both create and update, so the two send the same fields. The
// frontend's own id is not among them: create does not have one yet, and update carries it in the
// path.
IpLoadbalancingTcpFrontend FrontendFields(const ResourceData& data) {
  IpLoadbalancingTcpFrontend frontend;
  frontend.Port = data.GetString("port");
  frontend.Zone = data.GetString("zone");
  frontend.AllowedSource = stringsFromSchema(data, "allowed_source").value_or(std::vector<std::string>{});
  frontend.DedicatedIpFo = stringsFromSchema(data, "dedicated_ipfo").value_or(std::vector<std::string>{});
  // `disabled` and `ssl` are read without the presence test that PresentId makes, as false is a
  // meaningful setting while id 0 is not.
  frontend.Disabled = getNilBoolPointer(data.Get("disabled"));
  frontend.Ssl = getNilBoolPointer(data.Get("ssl"));
  frontend.DisplayName = data.GetString("display_name");
  frontend.DefaultFarmId = PresentId(data, "default_farm_id");
  frontend.DefaultSslId = PresentId(data, "default_ssl_id");
  return frontend;
}

// Needs the resource id to be set, so it serves read, update and delete; create posts to the
// collection path instead.
std::string FrontendPath(const ResourceData& data) {
  return ServicePath(data, "/tcp/frontend/%s", {data.Id()});
}

// Copies an API answer into the resource data without making a call. Create hands it the POST
// answer and read the GET answer, so both record a frontend in the same way.
base::Status readIpLoadbalancingTcpFrontend(const IpLoadbalancingTcpFrontend& frontend,
                                            ResourceData& data) {
  // These five are overwritten even when the answer holds an empty string or list, unlike the
  // optional fields further down.
  data.SetString("display_name", frontend.DisplayName);
  data.SetString("port", frontend.Port);
  data.SetString("zone", frontend.Zone);
  data.SetStringSet("allowed_source", frontend.AllowedSource);
  data.SetStringSet("dedicated_ipfo", frontend.DedicatedIpFo);
  // What the answer leaves out (null or missing) stays as recorded.
  if (frontend.DefaultFarmId) data.SetInt("default_farm_id", *frontend.DefaultFarmId);
  if (frontend.DefaultSslId) data.SetInt("default_ssl_id", *frontend.DefaultSslId);
  if (frontend.Disabled) data.SetBool("disabled", *frontend.Disabled);
  if (frontend.Ssl) data.SetBool("ssl", *frontend.Ssl);
  // For a new frontend this is where the resource first gets its id, as decimal text: FrontendId
  // 4213 becomes "4213".
  data.SetId(std::to_string(frontend.FrontendId));
  return {};
}

// Checks the address blocks, posts the frontend and records the answer. The checks come before the
// POST, so a bad block is reported without anything having been created.
base::Status resourceIpLoadbalancingTcpFrontendCreate(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  if (base::Status valid = CheckAddressBlocks(data); !valid.ok()) return valid;

  const IpLoadbalancingTcpFrontend sent = FrontendFields(data);
  const std::string path = ServicePath(data, "/tcp/frontend");
  IpLoadbalancingTcpFrontend created;
  // The id test is passed as a callable because `created` is only filled during the call;
  // evaluated here, it would look at the still empty record. The last callable puts the path in
  // front of the error text, and `sent` supplies the zone, port and display name that describe the
  // frontend.
  base::Status posted = PostNewObject(
      **client, path, &sent, &created, [&] { return created.FrontendId != 0; }, "frontend",
      base::Format("zone %q, port %q and display name %q", {sent.Zone, sent.Port, sent.DisplayName}),
      [&](const base::Status& error) {
        return base::Status::Error(base::Format("calling POST %s:\n\t %s", {path, error.message()}));
      });
  if (!posted.ok()) return posted;
  // The POST answer is recorded directly, with no GET after it.
  return readIpLoadbalancingTcpFrontend(created, data);
}

base::Status resourceIpLoadbalancingTcpFrontendRead(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  // Taken before the call because the same path is also needed to report a failure.
  const std::string path = FrontendPath(data);
  IpLoadbalancingTcpFrontend frontend;
  base::Status got = (*client)->Get(path, &frontend);
  // A frontend deleted outside is planned anew; any other failure keeps it.
  if (!got.ok()) return CheckDeleted(data, got, path,
                                      base::Format("TCP frontend %s of service %s", {data.Id(), data.GetString("service_name")}));
  return readIpLoadbalancingTcpFrontend(frontend, data);
}

// Sends the full set of fields, not just the changed ones, to the path of the stored id. A bad
// address block stops it before the PUT.
base::Status resourceIpLoadbalancingTcpFrontendUpdate(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string path = FrontendPath(data);
  if (base::Status valid = CheckAddressBlocks(data); !valid.ok()) return valid;
  // A removed display name goes out as null, which the API clears; left
  // out, it would keep it.
  const auto body = apiclient::record::ToJson(
      FrontendFields(data), {.send_null = ClearedKeys(data, {{"display_name", "displayName"}})});
  // The answer is not decoded and no read follows, so this callback leaves the resource data as it
  // was given.
  base::Status put = (*client)->Put(path, &body, nullptr);
  if (!put.ok()) return CallingError(path, put);
  return {};
}

// Takes no client itself: `meta` is handed on together with the path, and DeleteServiceObject's
// status is the result.
base::Status resourceIpLoadbalancingTcpFrontendDelete(ResourceData& data, const std::any& meta) {
  return DeleteServiceObject(meta, FrontendPath(data));
}

}  // namespace

// Ties the schema to the callbacks above, which look attributes up by these same names; a renamed
// key has to be changed in FrontendFields, readIpLoadbalancingTcpFrontend and the messages too.
framework::ResourceType resourceIpLoadbalancingTcpFrontend() {
  framework::ResourceType type;
  type.description = "Manages one TCP frontend of a load-balancer service: the port it listens on, who may connect and its default farm.";
  // Optional attributes marked Computed may be filled from the API's answer when the configuration
  // leaves them out. `display_name` is not Computed, so removing it is a change that reaches the
  // update, where it is sent as null. `disabled` and `ssl` fall back to false.
  type.schema = {
      {"service_name", ServiceNameAttribute()},
      {"port", Attribute::String().Required().Description(
                   "The port or ports the frontend listens on, as text: `80`, `80,443` or "
                   "`8000-8100`.")},
      {"zone", Attribute::String().Required().Description(
                   "The zone of the service the frontend listens in (one of the service's zones, "
                   "or `all`).")},
      {"allowed_source", Attribute::SetOf(AttributeKind::kString).Optional().Computed().Description(
                             "The address blocks (CIDR) allowed to connect; every source when "
                             "empty.")},
      {"dedicated_ipfo", Attribute::SetOf(AttributeKind::kString).Optional().Computed().Description(
                             "The failover address blocks (CIDR) the frontend listens on.")},
      {"default_farm_id", Attribute::Int().Optional().Computed().Description(
                              "The id of the TCP farm that takes the connections.")},
      {"default_ssl_id", Attribute::Int().Optional().Computed().Description(
                             "The id of the SSL certificate the frontend presents.")},
      {"disabled", Attribute::Bool().Optional().Default(Value::Bool(false)).Description(
                       "Whether the frontend is switched off.")},
      {"ssl", Attribute::Bool().Optional().Default(Value::Bool(false)).Description(
                  "Whether the frontend terminates SSL.")},
      {"display_name", Attribute::String().Optional().Description("The frontend's display name.")},
  };
  type.create = resourceIpLoadbalancingTcpFrontendCreate;
  type.read = resourceIpLoadbalancingTcpFrontendRead;
  type.update = resourceIpLoadbalancingTcpFrontendUpdate;
  type.delete_ = resourceIpLoadbalancingTcpFrontendDelete;
  return type;
}

}  // namespace zelt
