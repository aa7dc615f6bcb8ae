// zelt_domain_zone_redirection: one web redirection of a hosted zone (a
// subdomain sent on to a target, with an optional title, description and
// keywords). Every change is followed by the zone refresh (dns.h).
#include <any>
#include <string>
#include <tuple>
#include <utility>

#include "apiclient/record.h"
#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "zelt/attribute_fields.h"
#include "zelt/call_outcome.h"
#include "zelt/config.h"
#include "zelt/dns/zone.h"
#include "zelt/helpers.h"
#include "zelt/listing.h"
#include "zelt/path.h"
#include "zelt/dns/records.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::ResourceData;

constexpr std::string_view kRedirectionPath = "/domain/zone/%s/redirection/%s";

std::string RedirectionPath(const ResourceData& data) {
  return ApiPath(kRedirectionPath, {data.GetString("zone"), data.Id()});
}

base::Status MaybeCreatedError(std::string_view zone, const DomainZoneRedirection& sent,
                               std::string_view cause) {
  return base::Status::Error(base::Format(
      "Failed to create ZELT Redirection: %s\nThe redirection may have been created all the same. "
      "Check the redirections of zone %s for subdomain %q and target %q; if one is there, import "
      "it (id <redirection id>.%s) instead of applying again.",
      {cause, zone, sent.SubDomain, sent.Target, zone}));
}

// The redirection's attributes in the API's redirection, each read back as
// the API reports it. "target" and "type" are left out when empty, unless
// the user changed them to empty: the API then says what it thinks of that.
constexpr auto kRedirectionFields = std::tuple(
    Bind("type", &DomainZoneRedirection::Type).ClearedAsEmpty().ReadAlways(),
    Bind("subdomain", &DomainZoneRedirection::SubDomain).ReadAlways(),
    Bind("target", &DomainZoneRedirection::Target).ClearedAsEmpty().ReadAlways(),
    Bind("description", &DomainZoneRedirection::Description).ReadAlways(),
    Bind("keywords", &DomainZoneRedirection::Keywords).ReadAlways(),
    Bind("title", &DomainZoneRedirection::Title).ReadAlways());

base::Status ReadDomainZoneRedirection(ResourceData& data, const std::any& meta);

base::Status CreateDomainZoneRedirection(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const auto sent = RecordFrom<DomainZoneRedirection>(data, kRedirectionFields);
  framework::Log(
      base::Format("[DEBUG] ZELT Redirection create configuration: %s", {apiclient::record::Literal(sent)}));

  const std::string zone = data.GetString("zone");
  DomainZoneRedirection created;
  ChangeOutcome posted =
      SendChange(**client, "POST", ApiPath("/domain/zone/%s/redirection", {zone}), &sent, &created);
  if (!posted.status.ok() && !posted.outcome_unknown) {
    return base::Status::Error(
        base::Format("Failed to create ZELT Redirection: %s", {posted.status.message()}));
  }
  // Without an id the redirection the API may have made is known to no one:
  // the user has to look before applying again makes a second one.
  if (!posted.status.ok()) return MaybeCreatedError(zone, sent, posted.status.message());
  // Neither 0 nor a negative number is an id the API hands out.
  if (created.Id <= 0) {
    return MaybeCreatedError(zone, sent, base::Format("the API answered id %d", {int64_t{created.Id}}));
  }

  data.SetId(std::to_string(created.Id));
  framework::Log(base::Format("[INFO] ZELT Redirection ID: %s", {data.Id()}));

  RefreshZoneOrWarn(data, meta, "redirection creation");
  return ReadDomainZoneRedirection(data, meta);
}

// A 404 clears the id (the redirection is gone); any other failure is an
// error and leaves the recorded redirection alone.
base::Status ReadDomainZoneRedirection(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string path = RedirectionPath(data);
  DomainZoneRedirection redirection;
  base::Status got = (*client)->Get(path, &redirection);
  // Only a 404 means the redirection is gone; an outage must not make the
  // host forget a redirection that still exists.
  if (!got.ok()) return CheckDeleted(data, got, path,
                                      base::Format("Redirection %s of zone %s", {data.Id(), data.GetString("zone")}));

  // The answer must be the redirection asked for; the stored zone stays.
  base::Status same = CheckAnswerNamesObject(data, redirection.Id, redirection.Zone, "redirection", path);
  if (!same.ok()) return same;
  CopyFields(data, redirection, kRedirectionFields);
  return {};
}

base::Status UpdateDomainZoneRedirection(ResourceData& data, const std::any& meta) {
  // An absent attribute is sent as an empty text; "id" and "zone" never are.
  const auto sent = RecordFrom<DomainZoneRedirection>(data, kRedirectionFields);
  base::Status put = UpdateInZone(data, meta, "redirection", apiclient::record::Literal(sent),
                                  apiclient::record::ToJson(sent, ClearedKeys(data, kRedirectionFields)));
  if (!put.ok()) return put;
  // The API took the body: a failing read-back must not plan it again.
  data.MarkApplied({"target", "subdomain", "type", "description", "keywords", "title"});
  return ReadDomainZoneRedirection(data, meta);
}

}  // namespace

framework::ResourceType ResourceDomainZoneRedirection() {
  framework::ResourceType type;
  type.description = "Manages one web redirection of a zone hosted by Zelt.";
  type.schema = {
      // A redirection cannot move to another zone: a new zone is a new one.
      {"zone", Attribute::String().Required().ForceNew().Description(
                   "The name of the hosted zone, e.g. `example.com`.")},
      {"target", Attribute::String().Required().Description("The URL requests are sent on to.")},
      {"subdomain", Attribute::String().Optional().ForceNew().Description(
                        "The name below the zone that is redirected; leave it out for the "
                        "zone's apex.")},
      {"type", Attribute::String().Required().Validate(ValidateEnum({"visible", "visiblePermanent", "invisible"})).Description(
                   "The kind of redirection: `visible` (temporary, 302), `visiblePermanent` (301) "
                   "or `invisible` (a frame).")},
      {"description", Attribute::String().Optional().Description(
                          "The page description of an invisible redirection.")},
      {"keywords", Attribute::String().Optional().Description(
                       "The page keywords of an invisible redirection.")},
      {"title", Attribute::String().Optional().Description(
                    "The page title of an invisible redirection.")},
  };
  type.create = CreateDomainZoneRedirection;
  type.read = ReadDomainZoneRedirection;
  type.update = UpdateDomainZoneRedirection;
  type.delete_ = [](ResourceData& data, const std::any& meta) {
    return DeleteFromZone(data, meta, "redirection");
  };
  type.import = ImportIdDotZone();
  type.identity = framework::Identity::Of({"zone", "id"});
  return type;
}

framework::ListResourceType ListDomainZoneRedirection() {
  framework::ListResourceType list;
  list.description = "The web redirections of a zone.";
  list.schema = {{"zone", Attribute::String().Required().Description(
                              "The name of the hosted zone, e.g. `example.com`.")}};
  list.list = [](const ResourceData& config, framework::ListResults& results,
                 const std::any& meta) -> base::Status {
    const std::string zone = config.GetString("zone");
    return ListByIds(results, meta,
                     {.path = ApiPath("/domain/zone/%s/redirection", {zone}),
                      .fill = [&zone](ResourceData& object) { object.SetString("zone", zone); },
                      .read = ReadDomainZoneRedirection,
                      .display = [&zone](const ResourceData& redirection) {
                        return NameInZone(redirection.GetString("subdomain"), zone) + " -> " +
                               redirection.GetString("target") + " (" +
                               redirection.GetString("type") + ")";
                      }});
  };
  return list;
}

}  // namespace zelt
