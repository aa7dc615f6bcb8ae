// zelt_iploadbalancing_http_route_rule: one rule of an HTTP route (a
// zelt_iploadbalancing_http_route), a test of one field of a request. The
// route is named by `route_id`, the route's id as text.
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

std::string RulesPath(const ResourceData& data) {
  return ServicePath(data, "/http/route/%s/rule", {data.GetString("route_id")});
}

std::string RulePath(const ResourceData& data) {
  return ServicePath(data, "/http/route/%s/rule/%s", {data.GetString("route_id"), data.Id()});
}

IpLoadbalancingHttpRouteRule RuleBody(const ResourceData& data) {
  IpLoadbalancingHttpRouteRule rule;
  rule.DisplayName = data.GetString("display_name");
  rule.Field = data.GetString("field");
  rule.Match = data.GetString("match");
  rule.Negate = data.GetBool("negate");
  rule.Pattern = data.GetString("pattern");
  rule.SubField = data.GetString("sub_field");
  return rule;
}

base::Status ReadIpLoadbalancingHttpRouteRule(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string path = RulePath(data);
  IpLoadbalancingHttpRouteRule rule;
  base::Status got = (*client)->Get(path, &rule);
  // A rule deleted outside is planned anew; any other failure keeps it.
  if (!got.ok()) return CheckDeleted(data, got, path,
                                      base::Format("HTTP route rule %s of route %s of service %s", {data.Id(), data.GetString("route_id"), data.GetString("service_name")}));
  if (base::Status same = CheckAnswerId(data.Id(), rule.RuleID, "rule", path); !same.ok()) {
    return same;
  }
  // Everything the API reports, so that a change made elsewhere (or an
  // import) shows in the plan.
  SetReported(data, "display_name", rule.DisplayName);
  SetReported(data, "field", rule.Field);
  SetReported(data, "match", rule.Match);
  SetReported(data, "negate", rule.Negate);
  SetReported(data, "pattern", rule.Pattern);
  SetReported(data, "sub_field", rule.SubField);
  return {};
}

base::Status CreateIpLoadbalancingHttpRouteRule(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const IpLoadbalancingHttpRouteRule sent = RuleBody(data);
  const std::string path = RulesPath(data);
  IpLoadbalancingHttpRouteRule created;
  base::Status posted = PostNewObject(
      **client, path, &sent, &created, [&] { return created.RuleID > 0; }, "rule",
      base::Format("field %q, match %q and pattern %q", {sent.Field, sent.Match, sent.Pattern}),
      [&](const base::Status& error) { return CallingPostError(path, error); });
  if (!posted.ok()) return posted;

  data.SetId(std::to_string(created.RuleID));
  return ReadIpLoadbalancingHttpRouteRule(data, meta);
}

base::Status UpdateIpLoadbalancingHttpRouteRule(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  // The API keeps what it has for a key left out of the body: a negation
  // turned off goes out as false, a removed text as null.
  const auto body = apiclient::record::ToJson(
      RuleBody(data), {.send_empty = ClearedKeys(data, {{"negate", "negate"}}),
                       .send_null = ClearedKeys(data, {{"display_name", "displayName"},
                                                       {"pattern", "pattern"},
                                                       {"sub_field", "subField"}})});
  const std::string path = RulePath(data);
  base::Status put = (*client)->Put(path, &body, nullptr);
  if (!put.ok()) return CallingError(path, put);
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
  return type;
}

}  // namespace zelt
