/*
 * Runs a simulator process for a test suite and gives the tests a provider value whose client
 * calls it. Suite setup starts the process, builds the client from its URL and stores the config;
 * teardown drops both. In between, tests load fixtures and faults through the control endpoints
 * and read the journal back as lines of text. Process and config are static, so the tests of a
 * suite share them and rely on Reset for a known start.
 */
#include "sim_suite.h"

#include <utility>

#include "apiclient/zelt.h"
#include "zelt/config.h"

namespace zelt::testing {

std::unique_ptr<zeltsim::testing::SimProcess> SimSuite::sim_;
std::any SimSuite::meta_;

namespace {

// Used both at start and in Reset, so the keys the client was built with stay known to the
// simulator after a reset.
Json Account() {
  const zeltsim::testing::Credentials creds = zeltsim::testing::BaseCredentials();
  return Json::array({{{"applicationKey", creds.application_key},
                       {"applicationSecret", creds.application_secret},
                       {"consumerKey", creds.consumer_key}}});
}

}  // namespace

void SimSuite::SetUpTestSuite() {
  sim_ = zeltsim::testing::SimProcess::Start(Json{{"accounts", Account()}});
  // ASSERT returns from this function on failure, so the null process is not used for the URL
  // below.
  ASSERT_NE(sim_, nullptr);
  const zeltsim::testing::Credentials creds = zeltsim::testing::BaseCredentials();
  // A root URL instead of an endpoint name: the simulator, without TLS.
  auto client = apiclient::NewClient(sim_->url() + "/1.0", creds.application_key,
                                     creds.application_secret, creds.consumer_key);
  ASSERT_TRUE(client.ok()) << client.status().message();
  auto config = std::make_shared<Config>();
  config->Endpoint = "zelt-eu";
  config->ZELTClient = std::move(*client);
  // std::any_cast needs the exact type, so the pointer is stored as one to const Config; a reader
  // must ask for that same type.
  meta_ = std::shared_ptr<const Config>(std::move(config));
}

void SimSuite::TearDownTestSuite() {
  // The config goes first, so the suite lets go of its client before the process it talks to.
  meta_.reset();
  sim_.reset();
}

void SimSuite::Reset(Json fixtures) {
  // Overwrites any "accounts" the caller passed; the by-value parameter keeps the caller's JSON
  // unchanged.
  fixtures["accounts"] = Account();
  auto reply = sim_->Control("POST", "/_sim/reset", fixtures.dump());
  ASSERT_EQ(reply.status, 200) << reply.body;
}

void SimSuite::AddFault(const Json& rule) {
  auto reply = sim_->Control("POST", "/_sim/faults", rule.dump());
  ASSERT_EQ(reply.status, 200) << reply.body;
}

std::any SimSuite::Meta() { return meta_; }

std::vector<std::string> SimSuite::CallsUnder(std::string_view prefix) {
  std::vector<std::string> calls;
  for (const Json& entry : sim_->Control("GET", "/_sim/journal").json()) {
    const std::string path = entry.value("path", "");
    // rfind with position 0 can match only at the start, so this is a prefix test on characters,
    // not path segments: "/nexal" would also let "/nexal2" through.
    if (path.rfind(prefix, 0) != 0) continue;
    std::string line = entry.value("method", "") + " " + path;
    const std::string query = entry.value("query", "");
    if (!query.empty()) line += "?" + query;
    const std::string body = entry.value("body", "");
    if (!body.empty()) line += " " + body;
    calls.push_back(std::move(line));
  }
  return calls;
}

Json SimSuite::SimState() { return sim_->Control("GET", "/_sim/state").json(); }

}  // namespace zelt::testing
