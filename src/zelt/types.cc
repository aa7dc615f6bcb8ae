/*
 * Converts the API records to and from JSON and renders two of them as text for logs. The FromJson
 * functions name each JSON key next to the member it fills and return the reader's collected
 * status, while the ToJson functions decide field by field whether an empty value is still sent. A
 * field added to a record has to be added to each of its conversions here, since each one spells
 * out its own list.
 */
#include "zelt/types.h"

#include "apiclient/json.h"
#include "base/text.h"

namespace zelt {

// The three time members are of type Time, whose own reader accepts null but refuses a text that
// is not RFC 3339.
base::Status FromJson(const nlohmann::json& in, ZeltAuthCurrentCredential* out) {
  return apiclient::json::ObjectReader(in, "ZeltAuthCurrentCredential")
      .Read("zeltSupport", &out->ZeltSupport)
      .Read("status", &out->Status)
      .Read("applicationId", &out->ApplicationId)
      .Read("credentialId", &out->CredentialId)
      .Read("rules", &out->Rules)
      .Read("expiration", &out->Expiration)
      .Read("lastUse", &out->LastUse)
      .Read("creation", &out->Creation)
      .status();
}

// The short form leaves out Ttl; GoString shows all six members. Id is widened to int64_t in both.
std::string ZeltDomainZoneRecord::String() const {
  return base::Format("record[id: %v, zone: %s, subdomain: %s, type: %s, target: %s]",
                      {int64_t{Id}, Zone, SubDomain, FieldType, Target});
}

std::string ZeltDomainZoneRecord::GoString() const {
  return base::TypedLiteral("zelt.ZeltDomainZoneRecord")
      .Field("Id", int64_t{Id})
      .Field("Zone", Zone)
      .Field("Target", Target)
      .Field("Ttl", int64_t{Ttl})
      .Field("FieldType", FieldType)
      .Field("SubDomain", SubDomain)
      .str();
}

// Target and FieldType are written even when empty; the other members are dropped at zero or
// empty. A record with only those two set to "t" and "A" becomes {"target":"t","fieldType":"A"}.
nlohmann::ordered_json ToJson(const ZeltDomainZoneRecord& record) {
  return apiclient::json::ObjectWriter()
      .OmitEmpty("id", record.Id)
      .OmitEmpty("zone", record.Zone)
      .Always("target", record.Target)
      .OmitEmpty("ttl", record.Ttl)
      .Always("fieldType", record.FieldType)
      .OmitEmpty("subDomain", record.SubDomain)
      .Done();
}

base::Status FromJson(const nlohmann::json& in, ZeltDomainZoneRecord* out) {
  return apiclient::json::ObjectReader(in, "ZeltDomainZoneRecord")
      .Read("id", &out->Id)
      .Read("zone", &out->Zone)
      .Read("target", &out->Target)
      .Read("ttl", &out->Ttl)
      .Read("fieldType", &out->FieldType)
      .Read("subDomain", &out->SubDomain)
      .status();
}

std::string ZeltDomainZoneRedirection::GoString() const {
  return base::TypedLiteral("zelt.ZeltDomainZoneRedirection")
      .Field("Id", int64_t{Id})
      .Field("Zone", Zone)
      .Field("Target", Target)
      .Field("SubDomain", SubDomain)
      .Field("Type", Type)
      .Field("Description", Description)
      .Field("Keywords", Keywords)
      .Field("Title", Title)
      .str();
}

// Unlike in a DNS record, an empty subDomain is still sent here, as are empty description,
// keywords and title. With only Target set to "t", the body holds target and those four empty
// texts.
nlohmann::ordered_json ToJson(const ZeltDomainZoneRedirection& redirection) {
  return apiclient::json::ObjectWriter()
      .OmitEmpty("id", redirection.Id)
      .OmitEmpty("zone", redirection.Zone)
      .OmitEmpty("target", redirection.Target)
      .Always("subDomain", redirection.SubDomain)
      .OmitEmpty("type", redirection.Type)
      .Always("description", redirection.Description)
      .Always("keywords", redirection.Keywords)
      .Always("title", redirection.Title)
      .Done();
}

base::Status FromJson(const nlohmann::json& in, ZeltDomainZoneRedirection* out) {
  return apiclient::json::ObjectReader(in, "ZeltDomainZoneRedirection")
      .Read("id", &out->Id)
      .Read("zone", &out->Zone)
      .Read("target", &out->Target)
      .Read("subDomain", &out->SubDomain)
      .Read("type", &out->Type)
      .Read("description", &out->Description)
      .Read("keywords", &out->Keywords)
      .Read("title", &out->Title)
      .status();
}

// LastUpdate is read as a plain string, so its date format is not checked and cannot fail the
// answer.
base::Status FromJson(const nlohmann::json& in, DomainZone* out) {
  return apiclient::json::ObjectReader(in, "DomainZone")
      .Read("lastUpdate", &out->LastUpdate)
      .Read("nameServers", &out->NameServers)
      .Read("hasDnsAnycast", &out->HasDnsAnycast)
      .Read("dnssecSupported", &out->DnssecSupported)
      .status();
}

}  // namespace zelt
