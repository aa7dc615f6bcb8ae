// Per-call overhead of the API client without a network: build and sign the
// request, serialise the body, and decode a 1 KB answer from a canned
// transport.
#include <benchmark/benchmark.h>

#include "apiclient/zelt.h"

namespace {

struct Record {
  int64_t Id = 0;
  std::string Zone;
  std::string SubDomain;
  std::string FieldType;
  std::string Target;
  int32_t Ttl = 0;
  std::vector<std::string> Tags;
};

// ordered_json keeps insertion order, so the members of the body come out in the order of these
// calls.
nlohmann::ordered_json ToJson(const Record& r) {
  return apiclient::json::ObjectWriter()
      .OmitEmpty("id", r.Id)
      .Always("zone", r.Zone)
      .Always("subDomain", r.SubDomain)
      .Always("fieldType", r.FieldType)
      .Always("target", r.Target)
      .OmitEmpty("ttl", r.Ttl)
      .OmitEmpty("tags", r.Tags)
      .Done();
}

base::Status FromJson(const nlohmann::json& in, Record* r) {
  return apiclient::json::ObjectReader(in, "Record")
      .Read("id", &r->Id)
      .Read("zone", &r->Zone)
      .Read("subDomain", &r->SubDomain)
      .Read("fieldType", &r->FieldType)
      .Read("target", &r->Target)
      .Read("ttl", &r->Ttl)
      .Read("tags", &r->Tags)
      .status();
}

// About 1 KB: the record's fields plus members the record ignores.
std::string OneKilobyteAnswer() {
  nlohmann::ordered_json answer = ToJson(Record{4242, "example.com", "www", "A", "192.0.2.1", 3600,
                                                {"alpha", "beta", "gamma"}});
  // The size is taken anew on each pass. The index keeps the keys distinct; with one fixed key the
  // answer would stop growing and the loop would not end. Each member adds 47 bytes (48 from
  // extra10 on), so the result is between 1024 and 1071 bytes long.
  for (int i = 0; answer.dump().size() < 1024; ++i) {
    answer["extra" + std::to_string(i)] = "padding text that the decoder skips";
  }
  return answer.dump();
}

class CannedTransport : public base::HttpTransport {
 public:
  base::Result<base::HttpResponse> RoundTrip(const base::HttpRequest& request) override {
    base::HttpResponse response;
    response.status_code = 200;
    // The time call needs a bare number, not a record; any other URL gets the same 1 KB record.
    response.body = request.url.ends_with("/auth/time") ? "1700000000" : answer_;
    return response;
  }

 private:
  // Built once per transport, so a round trip costs a string copy and no JSON work.
  const std::string answer_ = OneKilobyteAnswer();
};

std::shared_ptr<apiclient::Client> BenchClient() {
  auto client = apiclient::NewClient("zelt-eu", "app-key", "app-secret", "consumer-key");
  // A failed setup aborts, so an error path is never timed. The canned transport has to be in
  // place before TimeDelta, whose request would otherwise leave the process.
  if (!client.ok()) std::abort();
  (*client)->Client.Transport = std::make_shared<CannedTransport>();
  if (!(*client)->TimeDelta().ok()) std::abort();  // the one-off time fetch stays out of the loop
  return *client;
}

void BM_SignedGetDecode1KB(benchmark::State& state) {
  auto client = BenchClient();
  for (auto _ : state) {
    // A new record per pass keeps fields of the previous answer out of this one; its construction
    // and destruction are timed too.
    Record out;
    benchmark::DoNotOptimize(client->Get("/domain/zone/example.com/record/4242", &out));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SignedGetDecode1KB);

void BM_SignedPostDecode1KB(benchmark::State& state) {
  auto client = BenchClient();
  const Record body{0, "example.com", "www", "A", "192.0.2.1 <&>", 3600, {"a", "b"}};
  for (auto _ : state) {
    Record out;
    benchmark::DoNotOptimize(client->Post("/domain/zone/example.com/record", &body, &out));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SignedPostDecode1KB);

void BM_NewSignedRequest(benchmark::State& state) {
  auto client = BenchClient();
  const Record body{0, "example.com", "www", "A", "192.0.2.1", 3600, {}};
  for (auto _ : state) {
    // Builds the request and does not send it, so neither the transport nor the decoding of an
    // answer is timed here.
    benchmark::DoNotOptimize(client->NewRequest("POST", "/domain/zone/example.com/record", &body, true));
  }
}
BENCHMARK(BM_NewSignedRequest);

}  // namespace

BENCHMARK_MAIN();
