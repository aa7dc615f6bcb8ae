// zelt_iploadbalancing_http_route: one HTTP route of a load-balancer
// service, an action (send to a farm, redirect, reject) with a weight,
// optionally on a frontend. Its conditions are separate objects, its rules
// (zelt_iploadbalancing_http_route_rule).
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

// The action sent: the first action block in the set's order; the others
// are ignored. An answer without an action leaves the blocks as written.
constexpr auto kActionFields = std::tuple(Bind("status", &IpLoadbalancingHttpRouteAction::Status),
                                          Bind("target", &IpLoadbalancingHttpRouteAction::Target),
                                          Bind("type", &IpLoadbalancingHttpRouteAction::Type));

// The route's attributes in the API's route. A value the user removed would
// be left out of the body, and the API keeps what it has for a key left
// out: null clears it.
constexpr auto kRouteFields = std::tuple(
    BindFirstBlock("action", &IpLoadbalancingHttpRoute::Action, kActionFields),
    Bind("display_name", &IpLoadbalancingHttpRoute::DisplayName).ClearedAsNull(),
    Bind("frontend_id", &IpLoadbalancingHttpRoute::FrontendID).ClearedAsNull().ReadAlways(),
    Bind("weight", &IpLoadbalancingHttpRoute::Weight).ClearedAsNull());

// The answer to a write is not the route: it is read back.
constexpr ServiceObjectShape<IpLoadbalancingHttpRoute> kRoute{
    .collection = "/http/route",
    .id = &IpLoadbalancingHttpRoute::RouteID,
    .noun = "route",
    .title = "HTTP route",
    .like = [](const IpLoadbalancingHttpRoute& sent) {
      return base::Format("display name %q and weight %d", {sent.DisplayName, sent.Weight});
    },
    .read_after_write = true};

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
  SetServiceObjectCallbacks(type, kRoute, kRouteFields);
  return type;
}

framework::ListResourceType ListIpLoadbalancingHttpRoute() {
  framework::ListResourceType list;
  list.description = "The HTTP routes of a load-balancer service.";
  list.schema = ServiceListConfig();
  list.list = ServiceObjectLister(kRoute, kRouteFields, [](const ResourceData& route) {
    return base::Format("route %s %s (weight %d)",
                        {route.Id(), route.GetString("display_name"), route.GetInt("weight")});
  });
  return list;
}

}  // namespace zelt
