// How clients reach the simulator: plain HTTP, HTTPS straight to the port,
// and the HTTPS proxy that stands in for the real API host names; plus the
// error shape of refused requests, robustness against junk, and stopping.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "sim_harness.h"

namespace zeltsim::testing {
namespace {

// Exercises the ways into the simulator by building HttpCalls by hand where SimProcess::Api, which
// speaks direct plain HTTP, is not enough. SetUp starts a new process for every test, so journal
// sizes and statistics count just that test's requests. ViaProxy prepares a call through the
// simulator's proxy; the test then fills in method and body, signs it and hands it to Perform.
// Signing has to come last because it covers all of these.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = SimProcess::Start(BaseFixtures());
    // A fatal failure in SetUp makes googletest skip the test body, so tests can use sim_ without
    // checking it.
    ASSERT_NE(sim_, nullptr);
  }
  // For an https URL libcurl opens a CONNECT tunnel through the proxy and does TLS inside it, so
  // the certificate is checked against the host name in the URL, not the proxy's address.
  HttpCall ViaProxy(const std::string& url) {
    HttpCall call;
    call.url = url;
    call.proxy = sim_->url();
    call.ca_file = sim_->ca_path();
    return call;
  }
  std::unique_ptr<SimProcess> sim_;
};

TEST_F(TransportTest, ProxyServesTheApiHostNamesWithCertificatesFromItsCa) {
  for (const char* host : {"eu.api.zelt.com", "api.us.zelt.com", "ca.api.pellic.com"}) {
    SCOPED_TRACE(host);
    // Signed over the real host's URL, as an unmodified client signs it.
    HttpCall call = ViaProxy(std::string("https://") + host + "/1.0/auth/currentCredential");
    Sign(call, BaseCredentials(), UnixNow());
    HttpReply reply = Perform(call);
    ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.status, 200) << reply.body;
  }
  // The last entry is the request for the third host and not this journal query, since control
  // calls are not recorded.
  Json last = sim_->Control("GET", "/_sim/journal").json().back();
  EXPECT_EQ(last["url"], "https://ca.api.pellic.com/1.0/auth/currentCredential");
  EXPECT_EQ(last["via_proxy"], true);

  // Verification is real: without our CA the certificate is refused.
  HttpCall untrusted = ViaProxy("https://eu.api.zelt.com/1.0/auth/time");
  // An empty CA file leaves nothing to trust, so the handshake must fail.
  untrusted.ca_file = "/dev/null";
  EXPECT_NE(Perform(untrusted).code, CURLE_OK);
}

TEST_F(TransportTest, ProxyRefusesOtherDestinationsAndHidesTheControlApi) {
  // The first URL has a foreign host, the second a served host on a port other than 443; both
  // tunnels must be refused.
  for (const char* url : {"https://example.org/1.0/auth/time",
                          "https://eu.api.zelt.com:8443/1.0/auth/time"}) {
    SCOPED_TRACE(url);
    HttpReply reply = Perform(ViaProxy(url));
    // A refused tunnel is a failed transfer for libcurl, so code is checked. The control path
    // below is different: its tunnel opens and the 404 comes from inside.
    EXPECT_NE(reply.code, CURLE_OK);
  }
  HttpReply control = Perform(ViaProxy("https://eu.api.zelt.com/_sim/health"));
  ASSERT_EQ(control.code, CURLE_OK);
  EXPECT_EQ(control.status, 404);
}

TEST_F(TransportTest, HttpsStraightToThePortIsVerifiedAndSignedOverTheHttpsUrl) {
  HttpCall call;
  call.url = "https://127.0.0.1:" + std::to_string(sim_->port()) + "/1.0/auth/currentCredential";
  call.ca_file = sim_->ca_path();
  Sign(call, BaseCredentials(), UnixNow());
  HttpReply reply = Perform(call);
  ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
  EXPECT_EQ(reply.status, 200) << reply.body;
}

TEST_F(TransportTest, AnswersExpectContinueSoHeldBackBodiesAreSent) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "through the proxy" : "plain");
    HttpCall call = tls ? ViaProxy("https://eu.api.zelt.com/1.0/domain/zone/example.org/record")
                        : HttpCall{};
    if (!tls) call.url = sim_->url() + "/1.0/domain/zone/example.org/record";
    call.method = "POST";
    // The raw string is closed and reopened around 4000 x characters to give a body of some size
    // that is still valid JSON.
    call.body = R"({"fieldType":"TXT","target":")" + std::string(4000, 'x') + R"("})";
    call.expect_continue = true;
    // Without the interim answer the client would wait far beyond this.
    call.timeout_ms = 5000;
    Sign(call, BaseCredentials(), UnixNow());
    HttpReply reply = Perform(call);
    ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.status, 200) << reply.body;
  }
}

TEST_F(TransportTest, RefusalsShareTheErrorShape) {
  // Valid credentials let each request get past the signature, so the refusals come from the path,
  // the method or the body.
  const Credentials creds = BaseCredentials();
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    const char* body;
    long status;
  };
  // Paths are relative to /1.0, which Api adds. An unknown path or object gives 404, a known path
  // with the wrong method 405, and an unusable body 400. The "wrong kind" case sends ttl as the
  // string "60" instead of a number.
  const std::vector<Case> cases = {
      {"unknown path", "GET", "/domain/nowhere", "", 404},
      {"unknown object", "GET", "/domain/zone/example.org/record/999999", "", 404},
      {"unknown zone", "GET", "/domain/zone/unknown.example", "", 404},
      {"wrong method", "PATCH", "/domain/zone/example.org/record", "", 405},
      {"malformed JSON", "POST", "/domain/zone/example.org/record", "{\"fieldType\":", 400},
      {"not an object", "POST", "/domain/zone/example.org/record", "[1]", 400},
      {"missing body", "POST", "/domain/zone/example.org/record", "", 400},
      {"wrong kind", "POST", "/domain/zone/example.org/record",
       R"({"fieldType":"A","target":"x","ttl":"60"})", 400},
      {"unknown enum value", "POST", "/domain/zone/example.org/record",
       R"({"fieldType":"BOGUS","target":"x"})", 400},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    HttpReply reply = sim_->Api(creds, tc.method, tc.path, tc.body);
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, tc.status) << reply.body;
    EXPECT_TRUE(reply.json()["message"].is_string()) << reply.body;
    // Header names were lower-cased on receipt, so the key must be too. A missing header reads as
    // an empty string and fails the check.
    EXPECT_FALSE(reply.headers["x-zelt-queryid"].empty());
  }
  HttpCall outside;
  outside.url = sim_->url() + "/2.0/auth/time";
  EXPECT_EQ(Perform(outside).status, 404);
}

TEST_F(TransportTest, ConcurrentClientsShareOneConsistentState) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 15;
  // Sized before the threads start, and each thread appends only to its own list, so no lock is
  // needed.
  std::vector<std::vector<int64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Half of them through the TLS proxy, half straight to the port.
        HttpCall call = t % 2 ? ViaProxy("https://eu.api.zelt.com/1.0/domain/zone/example.org/record")
                              : HttpCall{};
        if (t % 2 == 0) call.url = sim_->url() + "/1.0/domain/zone/example.org/record";
        call.method = "POST";
        call.body = R"({"fieldType":"TXT","target":"t)" + std::to_string(t) + "-" +
                    std::to_string(i) + R"("})";
        Sign(call, BaseCredentials(), UnixNow());
        HttpReply reply = Perform(call);
        // A failed request leaves no id and so shows up as a shortfall in the count below.
        if (reply.status == 200) ids[t].push_back(reply.json()["id"].get<int64_t>());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<int64_t> distinct;
  for (const auto& list : ids) distinct.insert(list.begin(), list.end());
  // 8 threads with 15 records each make 120. An id handed out twice would collapse in the set and
  // give fewer.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
  Json listed = sim_->Api(BaseCredentials(), "GET", "/domain/zone/example.org/record").json();
  EXPECT_EQ(listed.size(), distinct.size() + 1);  // plus the fixture's record
  // Also 121, but for another reason: 120 POSTs plus the signed GET that listed the records.
  EXPECT_EQ(sim_->Control("GET", "/_sim/journal").json().size(), distinct.size() + 1);
}

TEST_F(TransportTest, InjectedLatencyHoldsAnswersAndTheMostInFlightIsReported) {
  // A negative delay is refused.
  EXPECT_EQ(sim_->Control("PUT", "/_sim/settings", R"({"latencyMs": -1})").status, 400);
  HttpReply set = sim_->Control("PUT", "/_sim/settings", R"({"latencyMs": 400})");
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.json()["latencyMs"], 400);
  EXPECT_EQ(set.json()["polls"], 1);  // the other settings stay as they were

  // Held this long, all of them are in the simulator at the same moment.
  constexpr int kClients = 6;
  std::vector<std::thread> threads;
  std::vector<long> statuses(kClients);
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      // The time endpoint needs no signature, so these calls go out unsigned.
      HttpCall call = t % 2 ? ViaProxy("https://eu.api.zelt.com/1.0/auth/time") : HttpCall{};
      if (t % 2 == 0) call.url = sim_->url() + "/1.0/auth/time";
      statuses[t] = Perform(call).status;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(statuses, std::vector<long>(kClients, 200));
  Json stats = sim_->Control("GET", "/_sim/stats").json();
  // Each answer is held for 400 ms, far longer than it takes to start six threads, so all six
  // requests overlap.
  EXPECT_EQ(stats["maxInFlight"], kClients);
  EXPECT_EQ(stats["inFlight"], 0);
  // The settings and stats calls are not counted, or this would be more than six.
  EXPECT_EQ(stats["requests"], kClients);
  // Clients 1, 3 and 5 use the proxy, one TLS handshake each; the even ones speak plain HTTP.
  EXPECT_EQ(stats["tlsHandshakes"], kClients / 2);

  // A reset returns to the start-up settings and starts the figures anew.
  ASSERT_EQ(sim_->Control("POST", "/_sim/reset").status, 200);
  // The fixtures set no latency, so the start-up value is 0.
  EXPECT_EQ(sim_->Control("GET", "/_sim/settings").json()["latencyMs"], 0);
  EXPECT_EQ(sim_->Control("GET", "/_sim/stats").json()["maxInFlight"], 0);
}

TEST_F(TransportTest, JunkOnTheWireDoesNotStopTheService) {
  // In turn: the opening bytes of a TLS handshake record followed by text, a line that is no
  // request, a negative Content-Length, and a CONNECT target without a port.
  for (std::string junk : {std::string("\x16\x03\x01" "garbage-not-tls"),
                           std::string("NOT HTTP AT ALL\r\n\r\n"),
                           std::string("GET /1.0/auth/time HTTP/1.1\r\nContent-Length: -5\r\n\r\n"),
                           std::string("CONNECT nowhere HTTP/1.1\r\n\r\n")}) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(sim_->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_GT(write(fd, junk.data(), junk.size()), 0);
    // Closing the sending side tells the simulator that no more input will come, so it need not
    // wait for the rest of a request.
    shutdown(fd, SHUT_WR);
    char buf[512];
    // Drains any answer until the simulator closes the connection, so each piece of junk has been
    // dealt with before the next one and before the health check.
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  }
  EXPECT_EQ(sim_->Control("GET", "/_sim/health").status, 200);
}

TEST_F(TransportTest, StopsCleanlyOnControlRequestAndOnSigterm) {
  EXPECT_EQ(sim_->Control("POST", "/_sim/shutdown").status, 200);
  // No signal is sent here, so exit status 0 shows that the control request alone ended the
  // process.
  EXPECT_EQ(sim_->WaitForExit(10000), 0);

  auto other = SimProcess::Start(BaseFixtures());
  ASSERT_NE(other, nullptr);
  // Zero means that the process handled SIGTERM and exited by itself; being killed by the signal
  // would give -1.
  EXPECT_EQ(other->Terminate(), 0);
}

}  // namespace
}  // namespace zeltsim::testing
