// zelt_iploadbalancing_http_route_rule: one rule of an HTTP route (a
// zelt_iploadbalancing_http_route), a test of one field of a request. The
// route is named by `route_id`, the route's id as text.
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

// The rule's attributes in the API's rule, each read back as reported. The
// API keeps what it has for a key left out of the body: a negation turned
// off goes out as false, a removed text as null.
constexpr auto kRuleFields = std::tuple(
    Bind("display_name", &IpLoadbalancingHttpRouteRule::DisplayName).ClearedAsNull(),
    Bind("field", &IpLoadbalancingHttpRouteRule::Field),
    Bind("match", &IpLoadbalancingHttpRouteRule::Match),
    Bind("negate", &IpLoadbalancingHttpRouteRule::Negate).ClearedAsEmpty(),
    Bind("pattern", &IpLoadbalancingHttpRouteRule::Pattern).ClearedAsNull(),
    Bind("sub_field", &IpLoadbalancingHttpRouteRule::SubField).ClearedAsNull());

// The answer to a write is not the rule: it is read back.
constexpr ServiceObjectShape<IpLoadbalancingHttpRouteRule> kRule{
    .collection = "/http/route/%s/rule",
    .parent = ImportPart{"route_id", /*integer=*/false, "route"},
    .id = &IpLoadbalancingHttpRouteRule::RuleID,
    .noun = "rule",
    .title = "HTTP route rule",
    .like = [](const IpLoadbalancingHttpRouteRule& sent) {
      return base::Format("field %q, match %q and pattern %q", {sent.Field, sent.Match, sent.Pattern});
    },
    .read_after_write = true};

}  // namespace

framework::ResourceType ResourceIpLoadbalancingHttpRouteRule() {
  framework::ResourceType type;
  type.description = "Manages one rule of a load balancer's HTTP route: a test a request must pass for the route to apply.";
  type.schema = {
      {"service_name", ServiceNameAttribute()},
      {"route_id", Attribute::String().Required().ForceNew().Validate(ValidateObjectIdText()).Description(
                       "The id of the HTTP route the rule belongs to (a "
                       "`zelt_iploadbalancing_http_route`'s `id`).")},
      {"display_name", Attribute::String().Optional().Description("A name for the rule.")},
      {"field", Attribute::String().Required().Description(
                    "The part of the request the rule tests, e.g. `host`, `uri` or `header`.")},
      {"match",
       Attribute::String()
           .Required()
           .Validate(ValidateEnum(
               {"contains", "endswith", "exists", "in", "internal", "is", "matches", "startswith"}))
           .Description("How the field is compared with `pattern`: `contains`, `endswith`, "
                        "`exists`, `in`, `internal`, `is`, `matches` or `startswith`.")},
      {"negate", Attribute::Bool().Optional().Description(
                     "Whether the rule matches the requests the test fails on instead.")},
      {"pattern", Attribute::String().Optional().Description(
                      "What the field is compared with (a text, a list or a regular "
                      "expression, depending on `match`).")},
      {"sub_field", Attribute::String().Optional().Description(
                        "The name within the field, e.g. the header or cookie name.")},
  };
  SetServiceObjectCallbacks(type, kRule, kRuleFields);
  return type;
}

}  // namespace zelt
