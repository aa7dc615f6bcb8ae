// API records of the DNS types: a zone's records and redirections and the
// zone itself, each declared once by its field table (apiclient/record.h).
#ifndef ZELT_ZELT_DNS_RECORDS_H_
#define ZELT_ZELT_DNS_RECORDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "apiclient/record.h"

namespace zelt {

using apiclient::Field;

// One DNS record of a hosted zone. "id" and "zone" are filled by the API in
// its answers and never sent.
struct DomainZoneRecord {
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
    using R = DomainZoneRecord;
    return std::tuple(Field("Id", "id", &R::Id).OmitEmpty(),
                      Field("Zone", "zone", &R::Zone).OmitEmpty(),
                      Field("Target", "target", &R::Target),
                      Field("Ttl", "ttl", &R::Ttl).OmitEmpty(),
                      Field("FieldType", "fieldType", &R::FieldType),
                      Field("SubDomain", "subDomain", &R::SubDomain).OmitEmpty());
  }
};

// One web redirection of a hosted zone.
struct DomainZoneRedirection {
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
    using R = DomainZoneRedirection;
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

// Every record above and every other shape an answer of the family is decoded
// into, for the records' tests and the fuzz target of answers: a new record
// joins this list. std::vector<int32_t>: the ids of a zone's records;
// std::vector<int64_t>: the ids its lists answer to `terraform query`.
using DnsRecords = apiclient::RecordList<DomainZoneRecord, DomainZoneRedirection, DomainZone,
                                         std::vector<int32_t>, std::vector<int64_t>>;

}  // namespace zelt

#endif  // ZELT_ZELT_DNS_RECORDS_H_
