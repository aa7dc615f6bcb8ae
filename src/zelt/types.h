// API records shared by the provider and its types. Each record decodes with
// FromJson (and encodes with ToJson when it is sent), found by the API
// client's JSON layer through argument-dependent lookup (apiclient/json.h).
#ifndef ZELT_ZELT_TYPES_H_
#define ZELT_ZELT_TYPES_H_

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apiclient/consumer_key.h"
#include "base/status.h"
#include "zelt/time_text.h"

namespace zelt {

// The credential in use, as "/auth/currentCredential" describes it. The
// provider decodes it only to prove that the credentials work.
struct ZeltAuthCurrentCredential {
  bool ZeltSupport = false;                    // "zeltSupport"
  std::string Status;                          // "status"
  int64_t ApplicationId = 0;                   // "applicationId"
  int64_t CredentialId = 0;                    // "credentialId"
  std::vector<apiclient::AccessRule> Rules;    // "rules"
  Time Expiration;                             // "expiration"
  Time LastUse;                                // "lastUse"
  Time Creation;                               // "creation"
};
base::Status FromJson(const nlohmann::json& in, ZeltAuthCurrentCredential* out);

// One DNS record of a hosted zone. Bodies sent hold "target" and "fieldType"
// always and "ttl" and "subDomain" only when set; "id" and "zone" are filled
// by the API in its answers and never sent.
struct ZeltDomainZoneRecord {
  int32_t Id = 0;         // "id", omitted when 0
  std::string Zone;       // "zone", omitted when empty
  std::string Target;     // "target"
  int32_t Ttl = 0;        // "ttl", omitted when 0
  std::string FieldType;  // "fieldType"
  std::string SubDomain;  // "subDomain", omitted when empty

  // "record[id: 1, zone: example.org, subdomain: www, type: A, target: 192.0.2.1]"
  std::string String() const;
  // The typed literal of log lines: zelt.ZeltDomainZoneRecord{Id:0, Zone:"", ...}
  std::string GoString() const;
};
nlohmann::ordered_json ToJson(const ZeltDomainZoneRecord& record);
base::Status FromJson(const nlohmann::json& in, ZeltDomainZoneRecord* out);

// One web redirection of a hosted zone. Bodies sent always hold
// "subDomain", "description", "keywords" and "title" (empty texts included),
// and "target" and "type" when they are not empty.
struct ZeltDomainZoneRedirection {
  int32_t Id = 0;           // "id", omitted when 0
  std::string Zone;         // "zone", omitted when empty
  std::string Target;       // "target", omitted when empty
  std::string SubDomain;    // "subDomain"
  std::string Type;         // "type", omitted when empty
  std::string Description;  // "description"
  std::string Keywords;     // "keywords"
  std::string Title;        // "title"

  // The typed literal of log lines: zelt.ZeltDomainZoneRedirection{Id:0, ...}
  std::string GoString() const;
};
nlohmann::ordered_json ToJson(const ZeltDomainZoneRedirection& redirection);
base::Status FromJson(const nlohmann::json& in, ZeltDomainZoneRedirection* out);

// The properties of a hosted zone, as "/domain/zone/{zone}" answers them.
struct DomainZone {
  std::string LastUpdate;                // "lastUpdate", the API's text as is
  std::vector<std::string> NameServers;  // "nameServers"
  bool HasDnsAnycast = false;            // "hasDnsAnycast"
  bool DnssecSupported = false;          // "dnssecSupported"
};
base::Status FromJson(const nlohmann::json& in, DomainZone* out);

}  // namespace zelt

#endif  // ZELT_ZELT_TYPES_H_
