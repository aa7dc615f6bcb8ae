// Authentication as the API does it: known application keys, signatures
// over method, full URL, body and timestamp, a timestamp window around the
// API clock, and consumer keys that must be validated and grant the call.
#include <functional>

#include <gtest/gtest.h>

#include "sim_harness.h"
#include "zelt-sim/auth.h"

namespace zeltsim::testing {
namespace {

// Each test starts its own simulator process and judges it by the HTTP status it answers. The
// fixture adds a second account whose API clock runs 3600 seconds ahead, so that signature checks
// can be told apart from the host's clock. Calls are signed first and altered afterwards when a
// refusal is wanted, and a new consumer key has to be validated through the control endpoint
// before it grants anything. The rule matcher is also called directly, with no process behind it.
class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Json fixtures = BaseFixtures();
    fixtures["accounts"].push_back(Json{{"applicationKey", "ahead-key"},
                                        {"applicationSecret", "ahead-secret"},
                                        {"consumerKey", "ahead-consumer"},
                                        {"clockOffsetSeconds", 3600}});
    sim_ = SimProcess::Start(fixtures);
    ASSERT_NE(sim_, nullptr);
  }
  std::unique_ptr<SimProcess> sim_;
};

TEST_F(AuthTest, SignedCallsAreCheckedOverMethodUrlBodyAndTimestamp) {
  const Credentials good = BaseCredentials();
  Credentials wrong_secret = good;
  wrong_secret.application_secret = "not-the-secret";
  Credentials unknown_consumer = good;
  unknown_consumer.consumer_key = "nobody";
  Credentials unknown_app = good;
  unknown_app.application_key = "nobody";

  // Rewrites in place the header that starts with the given name and a colon, since rfind at
  // position 0 is a prefix test. The signature header is left as it was, so it no longer fits the
  // new value.
  auto replace_header = [](HttpCall& call, const std::string& name, const std::string& value) {
    for (std::string& h : call.headers) {
      if (h.rfind(name + ":", 0) == 0) h = name + ": " + value;
    }
  };
  struct Case {
    const char* name;
    Credentials creds;
    // Seconds added to the host's clock when signing: -20 is still accepted, -3600 is not.
    int64_t clock_skew;
    // Runs after Sign, so whatever it changes is not covered by the signature. A null function
    // leaves the call as signed.
    std::function<void(HttpCall&)> after_signing;
    long status;
  };
  const std::vector<Case> cases = {
      {"valid", good, 0, nullptr, 200},
      {"valid within the window", good, -20, nullptr, 200},
      {"wrong secret", wrong_secret, 0, nullptr, 400},
      {"body changed", good, 0, [](HttpCall& c) { c.body = R"({"fieldType":"A","target":"x"})"; },
       400},
      {"method changed", good, 0,
       [](HttpCall& c) {
         // The body is left in the call and still sent, so that the method is the one thing that
         // differs from what was signed.
         c.method = "GET";
         c.send_body = true;
       },
       400},
      {"query added to the URL", good, 0, [](HttpCall& c) { c.url += "?x=1"; }, 400},
      {"timestamp changed", good, 0,
       [&](HttpCall& c) { replace_header(c, "X-Zelt-Timestamp", std::to_string(UnixNow() + 1)); },
       400},
      {"timestamp far in the past", good, -3600, nullptr, 400},
      {"unknown consumer key", unknown_consumer, 0, nullptr, 403},
      {"unknown application key", unknown_app, 0, nullptr, 403},
      {"no signature headers", good, 0,
       [](HttpCall& c) { c.headers = {"X-Zelt-Application: test-app-key"}; }, 401},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    HttpCall call;
    call.method = "POST";
    call.url = sim_->url() + "/1.0/domain/zone/example.org/record";
    call.body = R"({"fieldType":"A","subDomain":"api","target":"192.0.2.9"})";
    call.headers.push_back("Content-Type: application/json;charset=utf-8");
    // Signing comes after the method, URL and body are set, because the signature is computed over
    // them.
    Sign(call, tc.creds, UnixNow() + tc.clock_skew);
    if (tc.after_signing) tc.after_signing(call);
    HttpReply reply = Perform(call);
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, tc.status) << reply.body;
    // A refusal must still be a JSON object with a message and carry a query id, whichever check
    // turned the call down.
    if (tc.status != 200) {
      EXPECT_TRUE(reply.json()["message"].is_string()) << reply.body;
      EXPECT_FALSE(reply.headers["x-zelt-queryid"].empty());
    }
  }
}

TEST_F(AuthTest, UnsignedTimeFollowsTheAccountClockAndSignaturesMustToo) {
  Credentials ahead{"ahead-key", "ahead-secret", "ahead-consumer"};
  HttpCall time_call;
  time_call.url = sim_->url() + "/1.0/auth/time";
  time_call.headers = {"X-Zelt-Application: ahead-key"};
  HttpReply time = Perform(time_call);
  ASSERT_EQ(time.status, 200);
  int64_t api_time = time.json().get<int64_t>();
  // The margin of 5 seconds allows for the time that passes between the simulator reading its
  // clock and the test reading its own.
  EXPECT_NEAR(api_time, UnixNow() + 3600, 5);
  // An application key without an account still gets the time, but without an offset.
  time_call.headers = {"X-Zelt-Application: nobody"};
  EXPECT_NEAR(Perform(time_call).json().get<int64_t>(), UnixNow(), 5);

  // The host's time is 3600 seconds behind this account's clock and falls outside the window,
  // while the time the API has just reported is accepted. A client therefore has to sign with the
  // API's time and not its own.
  for (auto [timestamp, status] : {std::pair<int64_t, long>{UnixNow(), 400},
                                   std::pair<int64_t, long>{api_time, 200}}) {
    HttpCall call;
    call.url = sim_->url() + "/1.0/auth/currentCredential";
    Sign(call, ahead, timestamp);
    EXPECT_EQ(Perform(call).status, status);
  }
}

TEST_F(AuthTest, RequestedConsumerKeyWorksOnlyOnceValidatedAndOnlyForItsRules) {
  HttpCall request;
  request.method = "POST";
  request.url = sim_->url() + "/1.0/auth/credential";
  request.headers = {"X-Zelt-Application: test-app-key", "Content-Type: application/json"};
  request.body = R"({"accessRules":[{"method":"GET","path":"/auth/*"}],
                     "redirection":"https://example.org/done"})";
  HttpReply answer = Perform(request);
  ASSERT_EQ(answer.status, 200) << answer.body;
  Json credential = answer.json();
  EXPECT_EQ(credential["state"], "pendingValidation");
  EXPECT_TRUE(credential["validationUrl"].is_string());
  Credentials fresh = BaseCredentials();
  // The application key and secret stay those of the base account, so the new consumer key alone
  // decides the outcomes below.
  fresh.consumer_key = credential["consumerKey"].get<std::string>();
  ASSERT_FALSE(fresh.consumer_key.empty());

  // The signature is good here; the 403 comes from the key still being in pendingValidation.
  EXPECT_EQ(sim_->Api(fresh, "GET", "/auth/currentCredential").status, 403);
  ASSERT_EQ(sim_->Control("POST", "/_sim/credentials/" + fresh.consumer_key + "/validate").status,
            200);
  HttpReply current = sim_->Api(fresh, "GET", "/auth/currentCredential");
  ASSERT_EQ(current.status, 200);
  EXPECT_EQ(current.json()["status"], "validated");
  EXPECT_EQ(current.json()["rules"], Json::parse(R"([{"method":"GET","path":"/auth/*"}])"));
  // The key is validated by now, but its one rule covers GET below /auth/, so a zone is out of its
  // reach.
  EXPECT_EQ(sim_->Api(fresh, "GET", "/domain/zone/example.org").status, 403);

  // Two requests are refused as malformed: one names a method that rules do not accept, the other
  // has no accessRules.
  request.body = R"({"accessRules":[{"method":"FETCH","path":"/me"}]})";
  EXPECT_EQ(Perform(request).status, 400);
  request.body = R"({"redirection":"x"})";
  EXPECT_EQ(Perform(request).status, 400);
}

TEST(RuleGrantsTest, TrailingStarGrantsEverythingBelowOnly) {
  struct Case {
    const char* rule;
    const char* path;
    bool granted;
  };
  for (const Case& c : std::vector<Case>{{"/*", "/me", true},
                                         {"/*", "/domain/zone/a/record/1", true},
                                         {"/me", "/me", true},
                                         {"/me", "/me/paymentMean", false},
                                         {"/me/*", "/me/paymentMean/bankAccount", true},
                                         {"/me/*", "/me", false},
                                         {"/me/*", "/mex/a", false},
                                         {"/domain/zone/*/record", "/domain/zone/a/record", true},
                                         {"/domain/zone/*/record", "/domain/zone/a/b/record", false}}) {
    EXPECT_EQ(RuleGrants(c.rule, c.path), c.granted) << c.rule << " " << c.path;
  }
}

}  // namespace
}  // namespace zeltsim::testing
