// The project's own API client against the simulator, reached the way the
// provider reaches the real API: the real root URL, through the simulator
// as HTTPS proxy, with TLS verified against the simulator's CA.
#include <cstdlib>

#include <gtest/gtest.h>

#include "apiclient/consumer_key.h"
#include "apiclient/curl_transport.h"
#include "apiclient/error.h"
#include "apiclient/zelt.h"
#include "sim_harness.h"

namespace zeltsim::testing {
namespace {

// Starts a simulator, builds the project's client with the fixture account's keys and gives it a
// curl transport that uses the simulator as proxy and trusts its CA. The tests make calls through
// that client, then read the simulator's journal over Control to see what really arrived. The
// environment must be set before a transport is made, and the last test swaps in a transport of
// its own that lacks the CA.
class ApiClientCompatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = SimProcess::Start(BaseFixtures());
    ASSERT_NE(sim_, nullptr);
    // The transport reads these once, when it is made.
    setenv("HTTPS_PROXY", sim_->url().c_str(), 1);
    setenv("SSL_CERT_FILE", sim_->ca_path().c_str(), 1);
    auto transport = apiclient::NewCurlTransport();
    // The transport has already read both variables; removing them keeps the settings from leaking
    // into transports made later in this process.
    unsetenv("HTTPS_PROXY");
    unsetenv("SSL_CERT_FILE");
    Credentials creds = BaseCredentials();
    auto client = apiclient::NewClient("zelt-eu", creds.application_key,
                                       creds.application_secret, creds.consumer_key);
    ASSERT_TRUE(client.ok()) << client.status().message();
    client_ = *client;
    // From here on the client's calls go through the simulator, although it still addresses the
    // real root URL.
    client_->Client.Transport = transport;
  }
  std::unique_ptr<SimProcess> sim_;
  std::shared_ptr<apiclient::Client> client_;
};

TEST_F(ApiClientCompatTest, SignedCallsThroughTheProxyAreAccepted) {
  nlohmann::json credential;
  base::Status s = client_->Get("/auth/currentCredential", &credential);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(credential["status"], "validated");

  nlohmann::json record = {{"target", "192.0.2.44"}, {"fieldType", "A"}, {"subDomain", "c&d"}};
  nlohmann::json created;
  s = client_->Post("/domain/zone/example.org/record", &record, &created);
  ASSERT_TRUE(s.ok()) << s.message();
  std::vector<int64_t> ids;
  // Sends a GET with a JSON body, which the simulator must accept as signed. Two ids are expected:
  // record 12 from the fixtures and the one just created.
  s = client_->CallAPI("GET", "/domain/zone/example.org/record", &record, &ids, true);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(ids.size(), 2u);
  nlohmann::json reverse = {{"ipReverse", "192.0.2.7"}, {"reverse", "h.example.org."}};
  // The null result pointer means that the answer's body is not wanted.
  s = client_->Post("/ip/192.0.2.7%2F32/reverse", &reverse, nullptr);
  EXPECT_TRUE(s.ok()) << s.message();
  s = client_->Delete("/domain/zone/example.org/record/12", nullptr);
  EXPECT_TRUE(s.ok()) << s.message();

  // Record 12 was deleted just above, so this read must fail with the API's own 404, carrying a
  // query id and a message.
  s = client_->Get("/domain/zone/example.org/record/12", &created);
  ASSERT_TRUE(apiclient::HasAPICode(s, 404)) << s.message();
  EXPECT_FALSE(apiclient::AsAPIError(s)->QueryID.empty());
  EXPECT_FALSE(apiclient::AsAPIError(s)->Message.empty());

  Json journal = sim_->Control("GET", "/_sim/journal").json();
  // Checked first because the two entries below are read by index.
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(journal[0]["path"], "/auth/time");  // the clock offset, fetched once
  EXPECT_EQ(journal[1]["url"], "https://eu.api.zelt.com/1.0/auth/currentCredential");
  for (const Json& entry : journal) EXPECT_EQ(entry["via_proxy"], true);
}

TEST_F(ApiClientCompatTest, ConsumerKeyRequestIsAnsweredAndAdopted) {
  apiclient::CkRequest request = client_->NewCkRequest();
  request.AddRecursiveRules({"GET"}, "/auth");
  apiclient::CkValidationState state;
  base::Status s = request.Do(&state);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(state.State, "pendingValidation");
  // Do also stores the new key in the client, so the calls below are signed with it and no longer
  // with the fixture's key.
  EXPECT_EQ(client_->ConsumerKey, state.ConsumerKey);

  nlohmann::json credential;
  // The key is known but not yet validated, so the same call answers 403 now and succeeds after
  // the control call.
  EXPECT_TRUE(apiclient::HasAPICode(client_->Get("/auth/currentCredential", &credential), 403));
  ASSERT_EQ(sim_->Control("POST", "/_sim/credentials/" + state.ConsumerKey + "/validate").status,
            200);
  s = client_->Get("/auth/currentCredential", &credential);
  ASSERT_TRUE(s.ok()) << s.message();
  // One method on a recursive path becomes two rules.
  EXPECT_EQ(credential["rules"].size(), 2u);
}

TEST_F(ApiClientCompatTest, AnUntrustedCertificateIsRefusedBeforeAnythingIsSent) {
  // The simulator's CA is not trusted here. Switches that turn verification
  // off in other tools have no effect on this client.
  setenv("HTTPS_PROXY", sim_->url().c_str(), 1);
  const char* const kSwitches[][2] = {{"GIT_SSL_NO_VERIFY", "1"}, {"CURL_INSECURE", "1"},
                                      {"NODE_TLS_REJECT_UNAUTHORIZED", "0"},
                                      {"PYTHONHTTPSVERIFY", "0"}, {"SSL_CERT_FILE", ""}};
  for (const auto& [name, value] : kSwitches) setenv(name, value, 1);
  // The fixture's transport trusts the simulator's CA, so a new one is made while the switches
  // above are set.
  client_->Client.Transport = apiclient::NewCurlTransport();
  unsetenv("HTTPS_PROXY");

  // The unsigned clock call and a signed call alike.
  for (const base::Status& s : {client_->Ping(), client_->Get("/auth/currentCredential", nullptr)}) {
    ASSERT_FALSE(s.ok());
    // The failure comes from the TLS handshake and not from an API answer, so there is no API
    // error to extract.
    EXPECT_EQ(apiclient::AsAPIError(s), nullptr) << s.message();
    EXPECT_NE(s.message().find("certificate"), std::string::npos) << s.message();
  }
  // The environment belongs to the whole process, so the switches are removed again for the tests
  // that follow.
  for (const auto& [name, value] : kSwitches) unsetenv(name);
  EXPECT_TRUE(sim_->Control("GET", "/_sim/journal").json().empty());  // no request reached it
}

}  // namespace
}  // namespace zeltsim::testing
