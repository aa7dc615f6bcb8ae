// API answers as the client decodes them: the body as a 200 answer into
// every record the API answers with, and as a 404 answer into the client's
// APIError. A record that is also sent re-encodes to a body that decodes to
// the same record; a failed decode names no string of the body; an error
// answer always keeps its status code and query id.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "apiclient/consumer_key.h"
#include "apiclient/json.h"
#include "apiclient/zelt.h"
#include "fuzz_support.h"
#include "zelt/cloud/records.h"
#include "zelt/iploadbalancing/records.h"
#include "zelt/nexal/records.h"
#include "zelt/account/records.h"
#include "zelt/current_credential.h"
#include "zelt/dns/records.h"
#include "zelt/ip/records.h"

namespace {

namespace json = apiclient::json;

// What Encode can write: records with their own ToJson, and the plain values
// (lists of them included) the client also decodes answers into.
template <class T>
struct Sendable : std::bool_constant<requires(const T& record) { ToJson(record); } ||
                                     std::is_arithmetic_v<T> || std::is_same_v<T, std::string>> {};
template <class T>
struct Sendable<std::vector<T>> : Sendable<T> {};

apiclient::Client& TheClient() {
  static const std::shared_ptr<apiclient::Client> client =
      apiclient::NewClient("https://api.invalid/1.0", "app", "secret", "ck").value();
  return *client;
}

template <class Record>
void DecodeInto(std::string_view record, std::string_view body, const fuzz::InputTexts& texts) {
  base::HttpResponse response;
  response.status_code = 200;
  response.body = std::string(body);
  Record decoded{};
  const base::Status status = TheClient().UnmarshalResponse(response, &decoded);
  if (!status.ok()) {
    fuzz::ExpectNoValueQuoted(status.message(), texts);
    return;
  }
  if constexpr (Sendable<Record>::value) {
    const std::string sent = json::Marshal(decoded);
    Record again{};
    const base::Status resent = json::Unmarshal(sent, &again);
    const std::string detail = std::string(record) + ": " + sent;
    fuzz::Expect(resent.ok(), "an encoded record decodes", detail + "\n" + resent.message());
    fuzz::Expect(json::Marshal(again) == sent, "decode(encode(record)) == record", detail);
  }
}

struct Row {
  const char* record;
  void (*decode)(std::string_view record, std::string_view body, const fuzz::InputTexts& texts);
};

// Every record an answer is decoded into: a new record is one more line.
const Row kRecords[] = {
    {"int64 (/auth/time)", &DecodeInto<int64_t>},
    {"[]int64 (lists of ids)", &DecodeInto<std::vector<int64_t>>},
    {"AccessRule", &DecodeInto<apiclient::AccessRule>},
    {"CkValidationState", &DecodeInto<apiclient::CkValidationState>},
    {"AuthCurrentCredential", &DecodeInto<zelt::AuthCurrentCredential>},
    {"DomainZoneRecord", &DecodeInto<zelt::DomainZoneRecord>},
    {"DomainZoneRedirection", &DecodeInto<zelt::DomainZoneRedirection>},
    {"DomainZone", &DecodeInto<zelt::DomainZone>},
    {"IpLoadbalancingHttpRoute", &DecodeInto<zelt::IpLoadbalancingHttpRoute>},
    {"IpLoadbalancingHttpRouteRule", &DecodeInto<zelt::IpLoadbalancingHttpRouteRule>},
    {"IpLoadbalancingPendingChanges", &DecodeInto<zelt::IpLoadbalancingPendingChanges>},
    {"IpLoadbalancingTask", &DecodeInto<zelt::IpLoadbalancingTask>},
    {"[]int32 (payment-mean ids)", &DecodeInto<std::vector<int32_t>>},
    {"NexalTask", &DecodeInto<zelt::NexalTask>},
    {"NexalCloudProject", &DecodeInto<zelt::NexalCloudProject>},
    {"BankAccount", &DecodeInto<zelt::BankAccount>},
    {"CreditCard", &DecodeInto<zelt::CreditCard>},
    {"CloudNetworkPrivate", &DecodeInto<zelt::CloudNetworkPrivate>},
    {"[]CloudNetworkPrivateSubnet (subnets)",
     &DecodeInto<std::vector<zelt::CloudNetworkPrivateSubnet>>},
    {"CloudUser", &DecodeInto<zelt::CloudUser>},
    {"CloudUserOpenstackRc", &DecodeInto<zelt::CloudUserOpenstackRc>},
    {"CloudRegion", &DecodeInto<zelt::CloudRegion>},
    {"[]string (region names)", &DecodeInto<std::vector<std::string>>},
};

void DecodeError(std::string_view body, bool parses) {
  base::HttpResponse response;
  response.status_code = 404;
  response.body = std::string(body);
  response.headers.emplace_back("X-Zelt-QueryID", "EU.ext-1.query");
  const base::Status status = TheClient().UnmarshalResponse(response, nullptr);
  const apiclient::APIError* api = apiclient::AsAPIError(status);
  fuzz::Expect(!status.ok() && api != nullptr, "an error answer is an APIError", status.message());
  fuzz::Expect(api->Code == 404 && api->QueryID == "EU.ext-1.query",
               "the status line and header decide Code and QueryID", api->Error());
  fuzz::Expect(status.message() == api->Error(), "the status text is the APIError's");
  if (!parses) fuzz::Expect(api->Message == body, "an undecodable body is the message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const base::Result<nlohmann::json> parsed = json::Parse(body);
  const fuzz::InputTexts texts = parsed.ok() ? fuzz::TextsOf(*parsed) : fuzz::TokensOf(body);
  for (const Row& row : kRecords) row.decode(row.record, body, texts);
  DecodeError(body, parsed.ok());
  return 0;
}
