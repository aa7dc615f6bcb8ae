// zelt_domain_zone: the properties of one hosted DNS zone (anycast, DNSSEC
// support, name servers, time of the last update), read by name.
#include <any>
#include <string>

#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/resource.h"
#include "zelt/config.h"
#include "zelt/path.h"
#include "zelt/dns/records.h"

namespace zelt {
namespace {

// GET "/domain/zone/<name>"; sets the id to the name.
base::Status ReadDomainZone(framework::ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string name = data.GetString("name");
  DomainZone zone;
  base::Status got = (*client)->Get(ApiPath("/domain/zone/%s", {name}), &zone);
  // Any failure is an error here, a 404 included; the record resource's read instead drops a known
  // record that is gone.
  if (!got.ok()) {
    return base::Status::Error(
        base::Format("Error calling /domain/zone/%s:\n\t %q", {name, got.message()}));
  }

  // Reached only after a successful GET, so a failed read sets neither the id nor any attribute.
  data.SetId(name);
  // The keys must match the schema in DataSourceDomainZone. The values go over as decoded, and the
  // update time stays text rather than being parsed.
  data.SetBool("has_dns_anycast", zone.HasDnsAnycast);
  data.SetBool("dnssec_supported", zone.DnssecSupported);
  data.SetString("last_update", zone.LastUpdate);
  data.SetStringSet("name_servers", zone.NameServers);
  return {};
}

}  // namespace

// Builds a new value on each call, tying the schema to ReadDomainZone, the callback that fills it.
framework::DataSourceType DataSourceDomainZone() {
  using framework::Attribute;
  using framework::AttributeKind;
  framework::DataSourceType type;
  type.description = "Reads the properties of a DNS zone hosted by Zelt: its name servers, DNS anycast, DNSSEC support and last update.";
  // The name is the one input; the other attributes are Computed and come from ReadDomainZone. A
  // new property needs a field in DomainZone, an entry here and a setter call there.
  type.schema = {
      {"name", Attribute::String().Required().Description("The zone's name, e.g. `example.com`.")},
      {"has_dns_anycast", Attribute::Bool().Computed().Description(
                              "Whether DNS anycast is active for the zone.")},
      {"dnssec_supported", Attribute::Bool().Computed().Description(
                               "Whether DNSSEC is supported for the zone.")},
      // Hashed with the framework's string hash: duplicates collapse.
      {"name_servers", Attribute::SetOf(AttributeKind::kString).Computed().Description(
                           "The zone's name servers, each name once, in no particular order.")},
      {"last_update", Attribute::String().Computed().Description(
                          "The time of the zone's last update, exactly as the API writes it, "
                          "e.g. `2024-05-02T10:15:00+00:00`.")},
  };
  type.read = ReadDomainZone;
  return type;
}

}  // namespace zelt
