/*
 * Tests the API client against a loopback HTTP server that records each request it receives. The
 * fixture installs a fake local clock, and the tests then make calls and compare the recorded
 * requests, the returned status and the decoded result. They cover signing and headers, the
 * decoding of answers and errors, the clock offset that signed calls rely on, cancellation and
 * timeouts, logging, and requests refused before they are sent. Signed calls may be preceded by a
 * request to /auth/time, which is why many checks count requests by target instead of in total.
 */
#include "apiclient/zelt.h"

#include <gtest/gtest.h>

#include <barrier>
#include <future>
#include <thread>

#include "apiclient/answer_limits.h"
#include "apiclient/curl_transport.h"
#include "base/text.h"
#include "fake_clock.h"
#include "test_server.h"

namespace apiclient {
namespace {

using testing::FakeClock;
using testing::ReceivedRequest;
using testing::Reply;
using testing::TestServer;
using testing::TimeAndBody;

// The API's clock in these tests. It is fixed so that timestamps and signature digests can be
// compared with literals.
constexpr int64_t kApiTime = 1700000000;

// The smallest record that can be both a request body and a result: one text under the key "a".
struct Payload {
  std::string A;
};
nlohmann::ordered_json ToJson(const Payload& p) { return json::ObjectWriter().Always("a", p.A).Done(); }
// The name given to the reader shows up in decode errors; SuccessBodies expects "Payload.a" in
// one.
base::Status FromJson(const nlohmann::json& in, Payload* p) {
  return json::ObjectReader(in, "Payload").Read("a", &p->A).status();
}

// A client of a loopback server whose local clock runs 100 s ahead of the
// API, so signed timestamps must be corrected back to the API's time.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<FakeClock>(kApiTime + 100);
    SetClock(clock_);
  }
  // Both overrides are set through free functions, not on a client, so they would outlive the test
  // that set them. The endpoint is cleared even for tests that never replaced it.
  void TearDown() override {
    SetClock(nullptr);
    SetSignatureEndpoint(nullptr);
  }
  // The base URL ends in "/1.0", so a call to "/x" arrives at the server as "/1.0/x", the form the
  // target counts use.
  std::shared_ptr<Client> NewTestClient(const TestServer& server, std::string consumer_key = "ck") {
    auto client = NewClient(server.url() + "/1.0", "app", "secret", std::move(consumer_key));
    EXPECT_TRUE(client.ok()) << client.status().message();
    return *client;
  }
  // Kept so that a test can move the local clock after the client has learned its offset.
  std::shared_ptr<FakeClock> clock_;
};

TEST_F(ClientTest, SignatureCoversExactBytes) {
  // The signed endpoint is replaceable; fixing it makes the digest independent of the port.
  SetSignatureEndpoint([](const Client&) { return std::string("https://eu.api.zelt.com/1.0"); });
  TestServer server(TimeAndBody(kApiTime));
  struct Case {
    const char* method;
    const char* path;
    // Empty for a call without a body; the text that is signed then has nothing between its two
    // plus signs.
    std::optional<Payload> body;
    const char* consumer_key;
    const char* signature;  // "$1$" + SHA-1 of the text in the comment
  };
  const Case cases[] = {
      // secret+ck+GET+https://eu.api.zelt.com/1.0/domain/zone++1700000000
      {"GET", "/domain/zone", std::nullopt, "ck", "$1$2c917ce9f04687a06e4722f1f836ed17235e3dbb"},
      // secret+ck+POST+https://eu.api.zelt.com/1.0/domain/zone+{"a":"x\u0026y"}+1700000000
      {"POST", "/domain/zone", Payload{"x&y"}, "ck", "$1$1e2b8ae47f63c5c5b180e3642d6eff8c7b147bbe"},
      // secret++GET+https://eu.api.zelt.com/1.0/me++1700000000
      {"GET", "/me", std::nullopt, "", "$1$2771c1904bb3b3fc2b899f22d85437a9cda5a8b4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    // Each case needs its own client because the consumer key differs, and each client works out
    // the clock offset anew.
    auto client = NewTestClient(server, c.consumer_key);
    const Payload* body = c.body ? &*c.body : nullptr;
    ASSERT_TRUE(client->CallAPI(c.method, c.path, body, nullptr, true).ok());
    // The time request goes out before the signed call, so the last recorded request is the call
    // itself.
    const ReceivedRequest sent = server.requests().back();
    EXPECT_EQ(sent.target, std::string("/1.0") + c.path);
    EXPECT_EQ(sent.Header("X-Zelt-Timestamp"), "1700000000");
    // Presence is checked apart from the value because the third case has an empty key: the header
    // must be sent even then.
    EXPECT_TRUE(sent.HasHeader("X-Zelt-Consumer"));
    EXPECT_EQ(sent.Header("X-Zelt-Consumer"), c.consumer_key);
    EXPECT_EQ(sent.Header("X-Zelt-Signature"), c.signature);
    if (c.body) {
      EXPECT_EQ(sent.body, R"({"a":"x\u0026y"})");
    }
  }
}

// Calls each convenience method once and checks that a body brings the Content-Type header and
// that signing brings the three signature headers, independently of each other.
TEST_F(ClientTest, HeadersFollowBodyAndSigning) {
  TestServer server(TimeAndBody(kApiTime));
  // One client serves all rows, so the offset fetched for "Get" is reused by the later signed rows
  // and the time count stays at 1.
  auto client = NewTestClient(server);
  const Payload body{"v"};
  struct Case {
    const char* name;
    std::function<base::Status()> call;
    const char* method;
    // Given apart from the method because a GET can carry a body too, as the row that goes through
    // CallAPI shows.
    bool has_body;
    bool is_signed;
  };
  const Case cases[] = {
      {"GetUnAuth", [&] { return client->GetUnAuth("/x", nullptr); }, "GET", false, false},
      {"PostUnAuth", [&] { return client->PostUnAuth("/x", &body, nullptr); }, "POST", true, false},
      {"PutUnAuth", [&] { return client->PutUnAuth("/x", &body, nullptr); }, "PUT", true, false},
      {"DeleteUnAuth", [&] { return client->DeleteUnAuth("/x", nullptr); }, "DELETE", false, false},
      {"Get", [&] { return client->Get("/x", nullptr); }, "GET", false, true},
      {"Post", [&] { return client->Post("/x", &body, nullptr); }, "POST", true, true},
      {"Put", [&] { return client->Put("/x", &body, nullptr); }, "PUT", true, true},
      {"Delete", [&] { return client->Delete("/x", nullptr); }, "DELETE", false, true},
      {"signed GET with a body", [&] { return client->CallAPI("GET", "/x", &body, nullptr, true); },
       "GET", true, true},
      {"PostWithContext", [&] { return client->PostWithContext(&Context::Background(), "/x", &body, nullptr); },
       "POST", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops at the first failing call; otherwise the checks below could read the request of the
    // row before.
    ASSERT_TRUE(c.call().ok());
    const ReceivedRequest sent = server.requests().back();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.Header("X-Zelt-Application"), "app");
    EXPECT_EQ(sent.Header("Accept"), "application/json");
    EXPECT_EQ(sent.HasHeader("Content-Type"), c.has_body);
    if (c.has_body) {
      EXPECT_EQ(sent.Header("Content-Type"), "application/json;charset=utf-8");
      EXPECT_EQ(sent.body, R"({"a":"v"})");
    } else {
      EXPECT_EQ(sent.body, "");
    }
    for (const char* header : {"X-Zelt-Timestamp", "X-Zelt-Consumer", "X-Zelt-Signature"}) {
      EXPECT_EQ(sent.HasHeader(header), c.is_signed) << header;
    }
    // Unsigned calls come first, so no time request happens before "Get".
    EXPECT_EQ(server.CountTarget("/1.0/auth/time"), c.is_signed ? 1u : 0u);
  }
}

TEST_F(ClientTest, StatusOutside2xxIsAnAPIError) {
  TestServer server(TimeAndBody(kApiTime));
  auto client = NewTestClient(server);
  // 1xx answers never reach a client over the wire, so decode answers directly.
  for (int code : {200, 201, 299, 199, 300, 404, 500}) {
    base::HttpResponse response;
    response.status_code = code;
    response.body = R"({"message":"m"})";
    // The body has no "a" key, yet the 2xx codes must still succeed: a missing member is no decode
    // error.
    Payload result;
    const base::Status s = client->UnmarshalResponse(response, &result);
    // 199 and 300 sit just outside the accepted range and 299 just inside it, so a bound off by
    // one shows up.
    if (code >= 200 && code < 300) {
      EXPECT_TRUE(s.ok()) << code;
      continue;
    }
    const APIError* api = AsAPIError(s);
    // A fatal check, since the next lines read through the pointer.
    ASSERT_NE(api, nullptr) << code;
    EXPECT_EQ(api->Code, code);
    EXPECT_EQ(api->Message, "m");
    EXPECT_TRUE(HasAPICode(s, code));
  }
}

TEST_F(ClientTest, ErrorAnswersAreDecoded) {
  struct Case {
    std::string body;
    base::HttpHeaders headers;
    std::string message;
    // Expected from the X-Zelt-QueryID header alone: the second case has a queryId in its body and
    // still expects an empty one.
    std::string query_id;
  };
  // The message comes from a "message" member in any letter case, provided it is text. Otherwise
  // the raw body stands in for it, so {"message":42} is reported whole. Either source is cut to
  // kMaxErrorMessageBytes, with a note of how many bytes were dropped.
  const Case cases[] = {
      {R"({"message":"x \"quoted\"","class":"Client::NotFound"})", {{"X-Zelt-QueryID", "q"}},
       "x \"quoted\"", "q"},
      {R"({"MESSAGE":"folded","queryId":"from-body"})", {}, "folded", ""},
      {"<html><body>Bad Gateway</body></html>", {}, "<html><body>Bad Gateway</body></html>", ""},
      {"", {}, "", ""},
      {R"({"message":42})", {}, R"({"message":42})", ""},
      {R"(["not","an","object"])", {}, R"(["not","an","object"])", ""},
      // A "code" member never replaces the HTTP status.
      {R"({"message":"m","code":123})", {}, "m", ""},
      // Kept short, however much the answer holds.
      {std::string(10 * 1024 * 1024, 'x'), {},
       std::string(kMaxErrorMessageBytes, 'x') + " [... " +
           std::to_string(10 * 1024 * 1024 - kMaxErrorMessageBytes) + " more bytes]",
       ""},
      {R"({"message":")" + std::string(5000, 'y') + R"("})", {},
       std::string(kMaxErrorMessageBytes, 'y') + " [... " + std::to_string(5000 - kMaxErrorMessageBytes) +
           " more bytes]",
       ""},
  };
  // The server's handler answers from the case this points to, so it must be set before each call.
  // Each call waits for its answer, so the case does not change while a request is being served.
  const Case* current = nullptr;
  TestServer server([&](const ReceivedRequest&) {
    return Reply{404, current->body, current->headers};
  });
  auto client = NewTestClient(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    current = &c;
    const base::Status s = client->GetUnAuth("/x", nullptr);
    const APIError* api = AsAPIError(s);
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->Code, 404);
    EXPECT_EQ(api->Message, c.message);
    EXPECT_EQ(api->QueryID, c.query_id);
    // The status text quotes the message, so the inner quotes of the first case appear escaped
    // there but not in api->Message.
    EXPECT_EQ(s.message(), "Error 404: " + base::Quote(c.message));
  }
  // The query id is kept in the error but is not part of its text.
  EXPECT_EQ((APIError{"x", 404, "q"}).Error(), R"(Error 404: "x")");
}

// The bound holds for any transport, not only the one that enforces it
// while reading.
TEST_F(ClientTest, AnswersBeyondTheBoundFail) {
  // Replaces the whole transport and returns an answer one byte over the limit without any network
  // traffic, so the refusal has to come from the client itself.
  class Oversized final : public base::HttpTransport {
   public:
    base::Result<base::HttpResponse> RoundTrip(const base::HttpRequest&) override {
      base::HttpResponse response;
      response.status_code = 200;
      response.body.assign(kMaxAnswerBytes + 1, ' ');
      return response;
    }
  };
  TestServer server(TimeAndBody(kApiTime));
  auto client = NewTestClient(server);
  // From here on the server is not contacted; it only supplies the URL that the error message must
  // contain.
  client->Client.Transport = std::make_shared<Oversized>();
  nlohmann::json answer;
  // The error starts with the method and the full URL, followed by the same text that
  // AnswerTooLarge() gives.
  EXPECT_EQ(client->GetUnAuth("/big", &answer).message(),
            "Get \"" + server.url() + "/1.0/big\": " + AnswerTooLarge().message());
}

TEST_F(ClientTest, SuccessBodies) {
  // Captured by reference by the handler: assigning it sets what the next call receives.
  std::string body;
  TestServer server([&](const ReceivedRequest&) { return Reply{200, body, {}}; });
  auto client = NewTestClient(server);

  // Shared by the steps below, so each one starts from what the earlier ones left in it.
  Payload kept{"before"};
  body = "";
  ASSERT_TRUE(client->GetUnAuth("/x", &kept).ok());
  EXPECT_EQ(kept.A, "before");  // empty answer leaves the result alone

  body = "this is not json";
  EXPECT_TRUE(client->GetUnAuth("/x", nullptr).ok());  // no result: body ignored
  EXPECT_FALSE(client->GetUnAuth("/x", &kept).ok());

  // Keys match regardless of letter case, so "A" fills the member read as "a", and the unknown
  // "extra" is ignored.
  body = R"({"A":"after","extra":1})";
  ASSERT_TRUE(client->GetUnAuth("/x", &kept).ok());
  EXPECT_EQ(kept.A, "after");

  body = R"({"a":5})";
  // The message names the JSON kind, the record and key, and the wanted type, but not the
  // offending value 5.
  EXPECT_EQ(client->GetUnAuth("/x", &kept).message(),
            "json: cannot unmarshal number into field Payload.a of type string");

  // A plain JSON value also works as a result, for answers that have no record type, such as this
  // array.
  nlohmann::json raw;
  body = R"([1,{"b":true}])";
  ASSERT_TRUE(client->GetUnAuth("/x", &raw).ok());
  EXPECT_EQ(raw[1]["b"], true);
}

TEST_F(ClientTest, ClockOffsetIsFetchedOnceAndRetriedAfterFailure) {
  // Atomic because the test changes it while the server's handler may run on another thread.
  std::atomic<int> time_status{500};
  TestServer server([&](const ReceivedRequest& r) {
    // The body is a valid time even with status 500, so the first call has to fail because of the
    // status.
    if (r.target == "/1.0/auth/time") return Reply{time_status, std::to_string(kApiTime), {}};
    return Reply{200, "{}", {}};
  });
  auto client = NewTestClient(server);

  const base::Status failed = client->Get("/x", nullptr);
  EXPECT_TRUE(HasAPICode(failed, 500)) << failed.message();
  EXPECT_EQ(server.CountTarget("/1.0/x"), 0u);  // nothing sent without a timestamp

  time_status = 200;
  ASSERT_TRUE(client->Get("/x", nullptr).ok());
  ASSERT_TRUE(client->Get("/x", nullptr).ok());
  // The first Get failed on the time request, the second fetched it again and the third reused the
  // offset. A failure is therefore not remembered, but a success is.
  EXPECT_EQ(server.CountTarget("/1.0/auth/time"), 2u);  // the failure, then one success

  base::Result<std::chrono::nanoseconds> delta = client->TimeDelta();
  ASSERT_TRUE(delta.ok());
  // The offset is local time minus API time: 1700000100 - 1700000000 = 100 s.
  EXPECT_EQ(*delta, std::chrono::seconds(100));
  // The local clock moves on; timestamps keep following the API's clock.
  clock_->Set(kApiTime + 160);
  ASSERT_TRUE(client->Get("/x", nullptr).ok());
  // The local clock now reads 160 s past kApiTime; less the stored 100 s, the timestamp is
  // kApiTime + 60.
  EXPECT_EQ(server.requests().back().Header("X-Zelt-Timestamp"), std::to_string(kApiTime + 60));

  // Ping and Time read the API clock without touching the offset.
  EXPECT_TRUE(client->Ping().ok());
  base::Result<std::chrono::system_clock::time_point> api_time = client->Time();
  ASSERT_TRUE(api_time.ok());
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*api_time), kApiTime);
  // The server still answers kApiTime while the local clock is 160 s ahead, so an offset worked
  // out again would be 160 s. Getting 100 s shows the stored one was kept.
  EXPECT_EQ(*client->TimeDelta(), std::chrono::seconds(100));
}

TEST_F(ClientTest, ApiTimeOutOfRangeIsAnError) {
  // Seconds past what 64-bit nanoseconds hold (or with no room left for the
  // offset) would overflow the clock arithmetic; so would a time before 1970.
  for (const char* answer : {"9300000000", "4611686019", "-1", "1e10", "99999999999999999999"}) {
    // A new server and client for each value, so that no offset or request count carries over from
    // the one before.
    TestServer server([&](const ReceivedRequest& r) {
      if (r.target == "/1.0/auth/time") return Reply{200, answer, {}};
      return Reply{200, "{}", {}};
    });
    auto client = NewTestClient(server);
    EXPECT_FALSE(client->Time().ok()) << answer;
    const base::Status signed_call = client->Get("/x", nullptr);
    EXPECT_FALSE(signed_call.ok()) << answer;
    // A signed call must stop when the time answer is refused, rather than go out with a wrong
    // timestamp.
    EXPECT_EQ(server.CountTarget("/1.0/x"), 0u) << answer;
  }
}

// Sixteen threads make their first signed call on one client at once; they must share a single
// time request and still each send their own call.
TEST_F(ClientTest, ConcurrentFirstSignedCallsFetchTimeOnce) {
  TestServer server([](const ReceivedRequest& r) {
    if (r.target == "/1.0/auth/time") {
      // Keep the first fetch in flight while the other threads arrive.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return Reply{200, std::to_string(kApiTime), {}};
    }
    return Reply{200, "{}", {}};
  });
  auto client = NewTestClient(server);
  constexpr int kThreads = 16;
  // Holds the threads until all sixteen have started, so that their calls overlap instead of
  // running one after another.
  std::barrier start(kThreads);
  // The threads only count failures here; the test checks the total after they have been joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      if (!client->Get("/x", nullptr).ok()) ++failures;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // Without sharing, threads that arrive during the 50 ms sleep would each send a time request of
  // their own.
  EXPECT_EQ(server.CountTarget("/1.0/auth/time"), 1u);
  EXPECT_EQ(server.CountTarget("/1.0/x"), static_cast<size_t>(kThreads));
  for (const ReceivedRequest& r : server.requests()) {
    if (r.target == "/1.0/x") {
      // The clock stands still in this test, so every thread must send 1700000100 - 100, including
      // those that waited for another thread's fetch.
      EXPECT_EQ(r.Header("X-Zelt-Timestamp"), std::to_string(kApiTime));
    }
  }
}

TEST_F(ClientTest, ContextsAndTimeouts) {
  // Holds back the answers to "/slow" until the end of the test, so that those calls can end only
  // by cancellation or timeout.
  std::promise<void> release;
  // Shared because two "/slow" requests wait on it, one for the cancelled call and one for the
  // timed-out call.
  std::shared_future<void> released = release.get_future().share();
  TestServer server([&](const ReceivedRequest& r) {
    if (r.target == "/1.0/slow") released.wait();
    return TimeAndBody(kApiTime)(r);
  });
  auto client = NewTestClient(server);

  // No context: prepared (the clock offset may be fetched) but never sent.
  EXPECT_EQ(client->GetWithContext(nullptr, "/x", nullptr).message(), "nil context");
  // The unsigned variant needs no clock offset and must refuse a null context just the same.
  EXPECT_EQ(client->DeleteUnAuthWithContext(nullptr, "/x", nullptr).message(), "nil context");
  EXPECT_EQ(server.CountTarget("/1.0/x"), 0u);

  // Cancelled before the call: nothing is sent.
  Context cancelled_early;
  cancelled_early.Cancel();
  const Payload body{"v"};
  EXPECT_EQ(client->PostUnAuthWithContext(&cancelled_early, "/x", &body, nullptr).message(),
            "Post \"" + server.url() + "/1.0/x\": context canceled");
  EXPECT_EQ(server.CountTarget("/1.0/x"), 0u);

  Context ctx;
  // Cancels from a second thread, since this one is blocked in the call. The 100 ms give the
  // request time to reach the server.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctx.Cancel();
  });
  const base::Status cancelled = client->GetUnAuthWithContext(&ctx, "/slow", nullptr);
  // Joined before any check, because destroying a thread that is still joinable ends the process.
  canceller.join();
  EXPECT_EQ(cancelled.message(), "Get \"" + server.url() + "/1.0/slow\": context canceled");

  // Set only now, so that the cancelled call above could not have ended by timing out. The next
  // call is unsigned, so no time request comes before "/slow".
  client->Timeout = std::chrono::milliseconds(200);
  const base::Status timed_out = client->GetUnAuth("/slow", nullptr);
  EXPECT_NE(timed_out.message().find("Client.Timeout exceeded"), std::string::npos)
      << timed_out.message();
  // No HTTP status was received, so the failure must not look like an answer from the API.
  EXPECT_EQ(AsAPIError(timed_out), nullptr);
  // Lets the waiting handlers finish before the server goes out of scope. The server is declared
  // after the promise and is therefore destroyed first.
  release.set_value();
}

// Keeps one line for each event in the order seen: ">" with the URL for a request, "<" with the
// status for an answer.
class RecordingLogger : public Logger {
 public:
  void LogRequest(const base::HttpRequest& request) override { lines.push_back("> " + request.url); }
  void LogResponse(const base::HttpResponse& response) override {
    lines.push_back("< " + std::to_string(response.status_code));
  }
  std::vector<std::string> lines;
};

TEST_F(ClientTest, LoggerSeesRequestsAndAnswers) {
  TestServer server(TimeAndBody(kApiTime));
  auto client = NewTestClient(server);
  auto logger = std::make_shared<RecordingLogger>();
  client->Logger = logger;
  ASSERT_TRUE(client->Get("/x", nullptr).ok());
  const std::string root = server.url() + "/1.0";
  // The time request made on behalf of the signed call is logged as well, and before it, hence
  // four lines for one Get.
  EXPECT_EQ(logger->lines, (std::vector<std::string>{"> " + root + "/auth/time", "< 200",
                                                     "> " + root + "/x", "< 200"}));

  // A transport failure reaches the logger as a request without an answer.
  auto unreachable = NewClient("http://127.0.0.1:1/1.0", "app", "secret", "ck");
  ASSERT_TRUE(unreachable.ok());
  (*unreachable)->Logger = logger;
  // Drops the lines of the first client, since both clients share this logger.
  logger->lines.clear();
  const base::Status s = (*unreachable)->GetUnAuth("/x", nullptr);
  // rfind with position 0 tests for a prefix: the method and URL are fixed, while the transport's
  // own wording after them is left open.
  EXPECT_EQ(s.message().rfind("Get \"http://127.0.0.1:1/1.0/x\": ", 0), 0u) << s.message();
  EXPECT_EQ(logger->lines, (std::vector<std::string>{"> http://127.0.0.1:1/1.0/x"}));
}

// A bad method, URL or header value must be refused with an error before the call is sent.
TEST_F(ClientTest, RequestsThatCannotBeBuilt) {
  TestServer server(TimeAndBody(kApiTime));
  auto client = NewTestClient(server);
  EXPECT_EQ(client->CallAPI("GE T", "/x", nullptr, nullptr, false).message(),
            "net/http: invalid method \"GE T\"");
  // The line break in the path would end the request line early and start a header of its own.
  const base::Status injected = client->GetUnAuth("/x HTTP/1.1\r\nHost: evil", nullptr);
  EXPECT_NE(injected.message().find("invalid control character in URL"), std::string::npos);
  // Both calls so far were unsigned, so not even a time request may have arrived.
  EXPECT_TRUE(server.requests().empty());

  // Changed on the live client. Only signed calls carry the consumer key, so the next call has to
  // be a signed one.
  client->ConsumerKey = "ck\r\nX-Injected: 1";
  const base::Status header = client->Get("/x", nullptr);
  EXPECT_NE(header.message().find("invalid header field"), std::string::npos) << header.message();
  EXPECT_EQ(header.message().find("X-Injected"), std::string::npos);  // the value is not echoed
  // Counts only "/x": being signed, the call may have fetched the API's time before its header was
  // refused.
  EXPECT_EQ(server.CountTarget("/1.0/x"), 0u);
}

}  // namespace
}  // namespace apiclient
