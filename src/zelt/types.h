// API records shared by the provider and its types, each declared once by
// its field table (apiclient/record.h): bodies, answers, log literals
// (record::Literal) and text forms (record::Text) all come from it.
#ifndef ZELT_ZELT_TYPES_H_
#define ZELT_ZELT_TYPES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "apiclient/consumer_key.h"
#include "apiclient/record.h"
#include "zelt/time_text.h"

namespace zelt {

using apiclient::Field;

// The credential in use, as "/auth/currentCredential" describes it. The
// provider decodes it only to prove that the credentials work.
struct ZeltAuthCurrentCredential {
  bool ZeltSupport = false;
  std::string Status;
  int64_t ApplicationId = 0;
  int64_t CredentialId = 0;
  std::vector<apiclient::AccessRule> Rules;
  Time Expiration;
  Time LastUse;
  Time Creation;

  static constexpr std::string_view kTypeName = "zelt.ZeltAuthCurrentCredential";
  static constexpr auto Fields() {
    using R = ZeltAuthCurrentCredential;
    return std::tuple(Field("ZeltSupport", "zeltSupport", &R::ZeltSupport),
                      Field("Status", "status", &R::Status),
                      Field("ApplicationId", "applicationId", &R::ApplicationId),
                      Field("CredentialId", "credentialId", &R::CredentialId),
                      Field("Rules", "rules", &R::Rules),
                      Field("Expiration", "expiration", &R::Expiration),
                      Field("LastUse", "lastUse", &R::LastUse),
                      Field("Creation", "creation", &R::Creation));
  }
};

// One DNS record of a hosted zone. "id" and "zone" are filled by the API in
// its answers and never sent.
struct ZeltDomainZoneRecord {
  int32_t Id = 0;
  std::string Zone;
  std::string Target;
  int32_t Ttl = 0;
  std::string FieldType;
  std::string SubDomain;

  static constexpr std::string_view kTypeName = "zelt.ZeltDomainZoneRecord";
  static constexpr std::string_view kTextForm =
      "record[id: {Id}, zone: {Zone}, subdomain: {SubDomain}, type: {FieldType}, target: {Target}]";
  static constexpr auto Fields() {
    using R = ZeltDomainZoneRecord;
    return std::tuple(Field("Id", "id", &R::Id).OmitEmpty(),
                      Field("Zone", "zone", &R::Zone).OmitEmpty(),
                      Field("Target", "target", &R::Target),
                      Field("Ttl", "ttl", &R::Ttl).OmitEmpty(),
                      Field("FieldType", "fieldType", &R::FieldType),
                      Field("SubDomain", "subDomain", &R::SubDomain).OmitEmpty());
  }
};

// One web redirection of a hosted zone.
struct ZeltDomainZoneRedirection {
  int32_t Id = 0;
  std::string Zone;
  std::string Target;
  std::string SubDomain;
  std::string Type;
  std::string Description;
  std::string Keywords;
  std::string Title;

  static constexpr std::string_view kTypeName = "zelt.ZeltDomainZoneRedirection";
  static constexpr auto Fields() {
    using R = ZeltDomainZoneRedirection;
    return std::tuple(Field("Id", "id", &R::Id).OmitEmpty(),
                      Field("Zone", "zone", &R::Zone).OmitEmpty(),
                      Field("Target", "target", &R::Target).OmitEmpty(),
                      Field("SubDomain", "subDomain", &R::SubDomain),
                      Field("Type", "type", &R::Type).OmitEmpty(),
                      Field("Description", "description", &R::Description),
                      Field("Keywords", "keywords", &R::Keywords),
                      Field("Title", "title", &R::Title));
  }
};

// The properties of a hosted zone, as "/domain/zone/{zone}" answers them.
struct DomainZone {
  std::string LastUpdate;  // the API's text as is
  std::vector<std::string> NameServers;
  bool HasDnsAnycast = false;
  bool DnssecSupported = false;

  static constexpr std::string_view kTypeName = "zelt.DomainZone";
  static constexpr auto Fields() {
    using R = DomainZone;
    return std::tuple(Field("LastUpdate", "lastUpdate", &R::LastUpdate),
                      Field("NameServers", "nameServers", &R::NameServers),
                      Field("HasDnsAnycast", "hasDnsAnycast", &R::HasDnsAnycast),
                      Field("DnssecSupported", "dnssecSupported", &R::DnssecSupported));
  }
};

// The reverse DNS name of one address of an IP block.
struct ZeltIpReverse {
  std::string IpReverse;
  std::string Reverse;

  static constexpr std::string_view kTypeName = "zelt.ZeltIpReverse";
  static constexpr auto Fields() {
    using R = ZeltIpReverse;
    return std::tuple(Field("IpReverse", "ipReverse", &R::IpReverse),
                      Field("Reverse", "reverse", &R::Reverse));
  }
};

}  // namespace zelt

#endif  // ZELT_ZELT_TYPES_H_
