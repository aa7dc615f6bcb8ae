// API answers as the client decodes them: the body as a 200 answer into
// every record and answer shape of the provider's list (zelt/records.h) and
// of the client, and as a 404 answer into the client's APIError. What
// decodes re-encodes to a body that decodes to the same; a failed decode
// names no string of the body; an error answer always keeps its status code
// and query id.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "apiclient/consumer_key.h"
#include "apiclient/json.h"
#include "apiclient/zelt.h"
#include "fuzz_support.h"
#include "zelt/records.h"

namespace {

namespace json = apiclient::json;

// The client's own answers; the provider's come from zelt::ProviderRecords,
// the one list of what its calls exchange.
using ClientAnswers = apiclient::RecordList<int64_t,  // /auth/time
                                            apiclient::AccessRule, apiclient::CkValidationState>;

apiclient::Client& TheClient() {
  static const std::shared_ptr<apiclient::Client> client =
      apiclient::NewClient("https://api.invalid/1.0", "app", "secret", "ck").value();
  return *client;
}

// Whether the client can write T as a body: every type but the points in
// time of answers, which are only ever read.
template <class T>
constexpr bool Encodable();
template <class Fields>
struct FieldsEncodable;
template <class... F>
struct FieldsEncodable<std::tuple<F...>> {
  static constexpr bool value = (Encodable<typename F::Type>() && ...);
};
template <class T>
constexpr bool Encodable() {
  if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                json::detail::kIsRawJson<T>) {
    return true;
  } else if constexpr (json::detail::IsVector<T>::value || json::detail::IsOptional<T>::value) {
    return Encodable<typename T::value_type>();
  } else if constexpr (json::detail::IsStringMap<T>::value) {
    return Encodable<typename T::mapped_type>();
  } else if constexpr (json::detail::kIsRecord<T>) {
    return FieldsEncodable<decltype(T::Fields())>::value;
  } else {
    return requires(const T& value) { ToJson(value); };  // a leaf type's own writer
  }
}

// `body` as a 200 answer into a fresh T; what decodes and can be written
// encodes to a body that decodes to the same again, as a request made from
// it would.
template <class T>
void DecodeInto(std::string_view body, const fuzz::InputTexts& texts) {
  const std::string name = apiclient::record::detail::TypeName<T>();
  base::HttpResponse response;
  response.status_code = 200;
  response.body = std::string(body);
  T decoded{};
  const base::Status status = TheClient().UnmarshalResponse(response, &decoded);
  if (!status.ok()) {
    fuzz::ExpectNoValueQuoted(status.message(), texts);
    return;
  }
  if constexpr (Encodable<T>()) {
    const std::string sent = json::Marshal(decoded);
    T again{};
    const base::Status resent = json::Unmarshal(sent, &again);
    const std::string detail = name + ": " + sent;
    fuzz::Expect(resent.ok(), "an encoded record decodes", detail + "\n" + resent.message());
    fuzz::Expect(json::Marshal(again) == sent, "decode(encode(record)) == record", detail);
  }
}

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
  const auto decode = [&](auto* tag) { DecodeInto<std::remove_pointer_t<decltype(tag)>>(body, texts); };
  apiclient::ForEachListed<ClientAnswers>(decode);
  apiclient::ForEachListed<zelt::ProviderRecords>(decode);
  DecodeError(body, parsed.ok());
  return 0;
}
