// The exchange dumps of the logging transport, with a secret planted where
// the API has them: in the consumer-key and signature headers and as the
// value of "password" and "metricsToken" members anywhere in a JSON body.
// The body is that JSON written compact or indented, alone or next to lines
// that are not JSON. Whatever the rest, no dump holds the secret.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "framework/logging_transport.h"
#include "zelt/config.h"
#include "fuzz_support.h"

namespace {

// Free text never holds '~', so the secret cannot be spelt by chance.
constexpr char kSecret[] = "~planted-secret~";

std::string FreeText(FuzzedDataProvider& p, size_t max) {
  std::string text = p.ConsumeRandomLengthString(max);
  for (char& c : text) {
    if (c == '~') c = '-';
  }
  return text;
}

nlohmann::ordered_json Value(FuzzedDataProvider& p, int depth) {
  switch (depth > 4 ? p.ConsumeIntegralInRange(0, 3) : p.ConsumeIntegralInRange(0, 6)) {
    case 0: return nullptr;
    case 1: return p.ConsumeBool();
    case 2: return p.ConsumeIntegral<int64_t>();
    case 3: return FreeText(p, 24);
    case 4: {
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      for (int n = p.ConsumeIntegralInRange(0, 4); n > 0; --n) array.push_back(Value(p, depth + 1));
      return array;
    }
    default: {
      nlohmann::ordered_json object = nlohmann::ordered_json::object();
      for (int n = p.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        if (p.ConsumeBool()) {
          object[p.ConsumeBool() ? "password" : "metricsToken"] = kSecret;
        } else {
          object[FreeText(p, 12)] = Value(p, depth + 1);
        }
      }
      return object;
    }
  }
}

std::string Body(FuzzedDataProvider& p) {
  const nlohmann::ordered_json document = Value(p, 0);
  std::string body = document.dump(p.ConsumeIntegralInRange(-1, 4), ' ', false,
                                   nlohmann::ordered_json::error_handler_t::replace);
  if (p.ConsumeBool()) body = FreeText(p, 32) + "\n" + body;
  if (p.ConsumeBool()) body += "\n" + FreeText(p, 32);
  return body;
}

base::HttpHeaders Headers(FuzzedDataProvider& p) {
  base::HttpHeaders headers = {{"X-Zelt-Consumer", kSecret},
                               {"x-zelt-signature", std::string("$1$") + kSecret}};
  for (int n = p.ConsumeIntegralInRange(0, 3); n > 0; --n) {
    headers.emplace_back(FreeText(p, 16), FreeText(p, 32));
  }
  return headers;
}

void ExpectNoSecret(const base::Result<std::string>& dump) {
  if (!dump.ok()) return;
  fuzz::Expect(dump->find(kSecret) == std::string::npos, "no dump holds the planted secret", *dump);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider p(data, size);
  base::HttpRequest request;
  request.method = "POST";
  request.url = "https://eu.api.zelt.com/1.0/" + FreeText(p, 24);
  request.headers = Headers(p);
  request.body = Body(p);
  ExpectNoSecret(framework::DumpRequest(request, zelt::ProviderLogMasks()));

  base::HttpResponse response;
  response.status_code = p.ConsumeIntegralInRange(100, 599);
  response.status_text = std::to_string(response.status_code);
  response.headers = Headers(p);
  response.body = Body(p);
  ExpectNoSecret(framework::DumpResponse(response, zelt::ProviderLogMasks()));
  return 0;
}
