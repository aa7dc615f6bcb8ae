// zelt_iploadbalancing_http_route: one HTTP route of a load-balancer
// service, an action (send to a farm, redirect, reject) with a weight,
// optionally on a frontend. Its conditions are separate objects, its rules
// (zelt_iploadbalancing_http_route_rule).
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

// The route's attributes in the API's route but the action (a block of its
// own). A value the user removed would be left out of the body, and the API
// keeps what it has for a key left out: null clears it.
constexpr auto kRouteFields = std::tuple(
    Bind("display_name", &IpLoadbalancingHttpRoute::DisplayName).ClearedAsNull(),
    Bind("frontend_id", &IpLoadbalancingHttpRoute::FrontendID).ClearedAsNull().ReadAlways(),
    Bind("weight", &IpLoadbalancingHttpRoute::Weight).ClearedAsNull());

// The body of a create or an update.
IpLoadbalancingHttpRoute RouteBody(const ResourceData& data) {
  IpLoadbalancingHttpRoute route = RecordFrom<IpLoadbalancingHttpRoute>(data, kRouteFields);
  route.Action = ActionOf(data);
  return route;
}

base::Status ReadIpLoadbalancingHttpRoute(ResourceData& data, const std::any& meta) {
  IpLoadbalancingHttpRoute route;
  base::Result<bool> found = ReadServiceObject(
      data, meta,
      {.path = RoutePath(data),
       .answer = &route,
       .answered_id = &route.RouteID,
       .noun = "route",
       .object = base::Format("HTTP route %s of service %s", {data.Id(), data.GetString("service_name")})});
  if (!found.ok() || !*found) return found.status();

  CopyFields(data, route, kRouteFields);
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
  const IpLoadbalancingHttpRoute sent = RouteBody(data);
  IpLoadbalancingHttpRoute created;
  base::Status posted = CreateServiceObject(
      data, meta,
      {.path = ServicePath(data, "/http/route"),
       .body = &sent,
       .answer = &created,
       .answered_id = &created.RouteID,
       .noun = "route",
       .like = base::Format("display name %q and weight %d", {sent.DisplayName, sent.Weight})});
  if (!posted.ok()) return posted;
  return ReadIpLoadbalancingHttpRoute(data, meta);
}

base::Status UpdateIpLoadbalancingHttpRoute(ResourceData& data, const std::any& meta) {
  base::Status put = UpdateServiceObject(
      meta, RoutePath(data), apiclient::record::ToJson(RouteBody(data), ClearedKeys(data, kRouteFields)));
  if (!put.ok()) return put;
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
  type.identity = framework::Identity::Of({"service_name", "id"});
  return type;
}

framework::ListResourceType ListIpLoadbalancingHttpRoute() {
  framework::ListResourceType list;
  list.description = "The HTTP routes of a load-balancer service.";
  list.schema = ServiceListConfig();
  list.list = [](const ResourceData& config, framework::ListResults& results,
                 const std::any& meta) -> base::Status {
    return ListServiceObjects(config, results, meta,
                              {.suffix = "/http/route",
                               .read = ReadIpLoadbalancingHttpRoute,
                               .display = [](const ResourceData& route) {
                                 return base::Format("route %s %s (weight %d)",
                                                     {route.Id(), route.GetString("display_name"),
                                                      route.GetInt("weight")});
                               }});
  };
  return list;
}

}  // namespace zelt
