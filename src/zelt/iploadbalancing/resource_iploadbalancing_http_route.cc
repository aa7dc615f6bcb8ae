// zelt_iploadbalancing_http_route: one HTTP route of a load-balancer
// service, an action (send to a farm, redirect, reject) with a weight,
// optionally on a frontend. Its conditions are separate objects, its rules
// (zelt_iploadbalancing_http_route_rule).
#include <string>

#include "apiclient/record.h"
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
using framework::ResourceData;

std::string RoutePath(const ResourceData& data) {
  return ServicePath(data, "/http/route/%s", {data.Id()});
}

// The action sent: the first action block in the set's order; the others
// are ignored.
IpLoadbalancingHttpRouteAction ActionOf(const ResourceData& data) {
  IpLoadbalancingHttpRouteAction action;
  if (std::optional<std::string> block = FirstBlock(data, "action")) {
    action.Status = static_cast<int32_t>(data.GetInt(*block + "status"));
    action.Target = data.GetString(*block + "target");
    action.Type = data.GetString(*block + "type");
  }
  return action;
}

// The body of a create or an update.
IpLoadbalancingHttpRoute RouteBody(const ResourceData& data) {
  const IpLoadbalancingHttpRouteAction action = ActionOf(data);
  IpLoadbalancingHttpRoute route;
  route.DisplayName = data.GetString("display_name");
  route.FrontendID = static_cast<int32_t>(data.GetInt("frontend_id"));
  route.Weight = static_cast<int32_t>(data.GetInt("weight"));
  route.Action = action;
  return route;
}

base::Status ReadIpLoadbalancingHttpRoute(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string path = RoutePath(data);
  IpLoadbalancingHttpRoute route;
  base::Status got = (*client)->Get(path, &route);
  // A route deleted outside is planned anew; any other failure keeps it.
  if (!got.ok()) return CheckDeleted(data, got, path,
                                      base::Format("HTTP route %s of service %s", {data.Id(), data.GetString("service_name")}));

  if (base::Status same = CheckAnswerId(data.Id(), route.RouteID, "route", path); !same.ok()) {
    return same;
  }

  SetReported(data, "weight", int64_t{route.Weight});
  SetReported(data, "display_name", route.DisplayName);
  data.SetInt("frontend_id", route.FrontendID);
  // The API holds one action: the first block. When that is the one it
  // reports, the blocks stay as written, so that others the user wrote
  // (and which were never sent) do not plan a change on every run.
  const IpLoadbalancingHttpRouteAction held = route.Action.value_or(IpLoadbalancingHttpRouteAction{});
  if (route.Action && apiclient::record::ToJson(held) != apiclient::record::ToJson(ActionOf(data))) {
    data.Set("action", framework::Value::Set({framework::Value::Object(
                           {{"status", framework::Value::Int(held.Status)},
                            {"target", framework::Value::String(held.Target)},
                            {"type", framework::Value::String(held.Type)}})}));
  }
  return {};
}

base::Status CreateIpLoadbalancingHttpRoute(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const IpLoadbalancingHttpRoute sent = RouteBody(data);
  const std::string path = ServicePath(data, "/http/route");
  IpLoadbalancingHttpRoute created;
  base::Status posted = PostNewObject(
      **client, path, &sent, &created, [&] { return created.RouteID > 0; }, "route",
      base::Format("display name %q and weight %d", {sent.DisplayName, sent.Weight}),
      [&](const base::Status& error) { return CallingPostError(path, error); });
  if (!posted.ok()) return posted;

  data.SetId(std::to_string(created.RouteID));
  return ReadIpLoadbalancingHttpRoute(data, meta);
}

base::Status UpdateIpLoadbalancingHttpRoute(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  // A value the user removed would be left out of the body, and the API
  // keeps what it has for a key left out: null clears it.
  const auto body = apiclient::record::ToJson(
      RouteBody(data), {.send_null = ClearedKeys(data, {{"display_name", "displayName"},
                                                        {"weight", "weight"},
                                                        {"frontend_id", "frontendId"}})});
  const std::string path = RoutePath(data);
  base::Status put = (*client)->Put(path, &body, nullptr);
  if (!put.ok()) return CallingError(path, put);
  // Taken, even should the read below fail.
  data.MarkApplied({"action", "display_name", "frontend_id", "weight"});
  return ReadIpLoadbalancingHttpRoute(data, meta);
}

base::Status DeleteIpLoadbalancingHttpRoute(ResourceData& data, const std::any& meta) {
  return DeleteServiceObject(meta, RoutePath(data));
}

}  // namespace

framework::ResourceType ResourceIpLoadbalancingHttpRoute() {
  framework::ResourceType type;
  type.description = "Manages one HTTP route of a load-balancer service: an action with a weight, optionally on a frontend.";
  type.schema = {
      {"service_name", ServiceNameAttribute()},
      {"action",
       Attribute::SetOfBlocks({
                                  {"status", Attribute::Int().Optional().Description(
                                                 "The HTTP status code of a `redirect` or "
                                                 "`reject` action.")},
                                  {"target", Attribute::String().Optional().Description(
                                                 "The farm id of a `farm` action, or the URL of "
                                                 "a `redirect` action.")},
                                  {"type", Attribute::String()
                                               .Required()
                                               .Validate(ValidateEnum({"farm", "redirect", "reject"}))
                                               .Description("What the route does with a request: "
                                                            "`farm`, `redirect` or `reject`.")},
                              })
           .Required()
           .Description("What the route does with the requests it matches. Only the first "
                        "block (in the set's order) is used.")},
      {"display_name", Attribute::String().Optional().Description("A name for the route.")},
      {"frontend_id", Attribute::Int()
                          .Optional()
                          .Computed()
                          .Validate(ValidateObjectId(/*zero_is_none=*/true))
                          .Description(
                          "The id of the frontend the route is attached to; left out, the "
                          "value the service reports.")},
      {"weight", Attribute::Int().Optional().Description(
                     "The route's weight, which orders it among the routes of the "
                     "service.")},
  };
  type.create = CreateIpLoadbalancingHttpRoute;
  type.read = ReadIpLoadbalancingHttpRoute;
  type.update = UpdateIpLoadbalancingHttpRoute;
  type.delete_ = DeleteIpLoadbalancingHttpRoute;
  type.import = ImportServiceObject("SERVICE/ROUTE");
  return type;
}

}  // namespace zelt
