// zelt_iploadbalancing_http_route_rule: one rule of an HTTP route (a
// zelt_iploadbalancing_http_route), a test of one field of a request. The
// route is named by `route_id`, the route's id as text.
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

std::string RulesPath(const ResourceData& data) {
  return ServicePath(data, "/http/route/%s/rule", {data.GetString("route_id")});
}

std::string RulePath(const ResourceData& data) {
  return ServicePath(data, "/http/route/%s/rule/%s", {data.GetString("route_id"), data.Id()});
}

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

base::Status ReadIpLoadbalancingHttpRouteRule(ResourceData& data, const std::any& meta) {
  IpLoadbalancingHttpRouteRule rule;
  base::Result<bool> found = ReadServiceObject(
      data, meta,
      {.path = RulePath(data),
       .answer = &rule,
       .answered_id = &rule.RuleID,
       .noun = "rule",
       .object = base::Format("HTTP route rule %s of route %s of service %s",
                              {data.Id(), data.GetString("route_id"), data.GetString("service_name")})});
  if (!found.ok() || !*found) return found.status();
  // Everything the API reports, so that a change made elsewhere (or an
  // import) shows in the plan.
  CopyFields(data, rule, kRuleFields);
  return {};
}

base::Status CreateIpLoadbalancingHttpRouteRule(ResourceData& data, const std::any& meta) {
  const auto sent = RecordFrom<IpLoadbalancingHttpRouteRule>(data, kRuleFields);
  IpLoadbalancingHttpRouteRule created;
  base::Status posted = CreateServiceObject(
      data, meta,
      {.path = RulesPath(data),
       .body = &sent,
       .answer = &created,
       .answered_id = &created.RuleID,
       .noun = "rule",
       .like = base::Format("field %q, match %q and pattern %q", {sent.Field, sent.Match, sent.Pattern})});
  if (!posted.ok()) return posted;
  return ReadIpLoadbalancingHttpRouteRule(data, meta);
}

base::Status UpdateIpLoadbalancingHttpRouteRule(ResourceData& data, const std::any& meta) {
  base::Status put = UpdateServiceObject(
      meta, RulePath(data),
      apiclient::record::ToJson(RecordFrom<IpLoadbalancingHttpRouteRule>(data, kRuleFields),
                                ClearedKeys(data, kRuleFields)));
  if (!put.ok()) return put;
  // Taken, even should the read below fail.
  data.MarkApplied({"display_name", "field", "match", "negate", "pattern", "sub_field"});
  return ReadIpLoadbalancingHttpRouteRule(data, meta);
}

base::Status DeleteIpLoadbalancingHttpRouteRule(ResourceData& data, const std::any& meta) {
  return DeleteServiceObject(meta, RulePath(data));
}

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
  type.create = CreateIpLoadbalancingHttpRouteRule;
  type.read = ReadIpLoadbalancingHttpRouteRule;
  type.update = UpdateIpLoadbalancingHttpRouteRule;
  type.delete_ = DeleteIpLoadbalancingHttpRouteRule;
  type.import = ImportServiceObject("SERVICE/ROUTE/RULE", {{"route_id"}});
  type.identity = framework::Identity::Of({"service_name", "route_id", "id"});
  return type;
}

}  // namespace zelt
