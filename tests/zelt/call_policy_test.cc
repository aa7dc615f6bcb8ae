// The retry policy, its pauses and the rate limiter, on a virtual clock, and
// what SendChange makes of each outcome once the policy is done with it.
#include "zelt/call_policy.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/error.h"
#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/state_waiter.h"
#include "framework/stop.h"
#include "framework/testing/scoped_env.h"
#include "framework/testing/virtual_clock.h"
#include "zelt/call_outcome.h"
#include "zelt/config.h"
#include "zelt/provider.h"

namespace zelt {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Scripts the results of API calls and checks how many attempts follow, how far the virtual clock
// moves and which error is left at the end. The early tests hand RetryPolicy ready-made exchanges,
// so no HTTP is involved; the later ones put ScriptedTransport under a real client, and status
// codes then pass through the client, the policy and SendChange. Each test has one VirtualClock
// shared by what it builds, which is why exact durations can be compared. The stop flag belongs to
// the process and outlives a test, so TearDown resets it; left set, it would end the waits of
// later tests.
apiclient::Exchange Answer(int code, base::HttpHeaders headers = {}) {
  if (code >= 200 && code < 300) return {base::Status(), true, std::move(headers)};
  apiclient::APIError error{"answer " + std::to_string(code), code, "EU.q-" + std::to_string(code)};
  return {error.ToStatus(), true, std::move(headers)};
}
// Fails before anything has been sent: the NothingSent payload and the false flag both say so. GET
// and DELETE are tried again after it, POST is not.
apiclient::Exchange Refused() {
  return {base::Status::WithPayload("dial: connection refused", apiclient::NothingSent{}), false, {}};
}
apiclient::Exchange BrokenAfterSending() { return {base::Status::Error("unexpected EOF"), true, {}}; }

class CallPolicyTest : public ::testing::Test {
 protected:
  void TearDown() override { framework::ProcessStop().ResetForTest(); }

  // Runs `outcomes` in turn (the last one repeats) through a policy; how
  // many attempts were made.
  int Attempts(std::string_view method, std::vector<apiclient::Exchange> outcomes,
               apiclient::Exchange* last = nullptr, int max_retries = 3) {
    RetryPolicy policy({.max_retries = max_retries}, clock_, nullptr, /*seed=*/7);
    int made = 0;
    apiclient::Exchange result = policy.Run(method, "/x", apiclient::Context::Background(), [&] {
      // `made++` yields the attempt's index before counting it, and the index is held at the last
      // entry: with two outcomes, the first three attempts get entries 0, 1 and 1. `outcomes` must
      // not be empty, as size() - 1 would then wrap round.
      const size_t i = std::min<size_t>(made++, outcomes.size() - 1);
      return outcomes[i];
    });
    if (last != nullptr) *last = result;
    return made;
  }

  std::shared_ptr<framework::VirtualClock> clock_ = std::make_shared<framework::VirtualClock>();
};

// A 429 is tried again for all four methods, because the request was not carried out. After 502,
// 503 or 504 it may have been, which does no harm for GET, PUT and DELETE, but a second POST could
// create a second object.
TEST_F(CallPolicyTest, RetriesOnlyWhatTheApiCannotBeHurtBy) {
  struct Case {
    const char* method;
    apiclient::Exchange first;
    bool retried;
  };
  const Case cases[] = {
      {"GET", Answer(429), true},     {"PUT", Answer(429), true},
      {"DELETE", Answer(429), true},  {"POST", Answer(429), true},
      {"GET", Answer(502), true},     {"PUT", Answer(503), true},
      {"DELETE", Answer(504), true},  {"POST", Answer(502), false},
      {"POST", Answer(503), false},   {"POST", Answer(504), false},
      {"GET", Refused(), true},       {"DELETE", Refused(), true},
      {"POST", Refused(), false},     {"GET", BrokenAfterSending(), false},
      {"PUT", BrokenAfterSending(), false}, {"GET", Answer(500), false},
      {"GET", Answer(404), false},    {"PUT", Answer(400), false},
      {"GET", Answer(200), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.first.status.message());
    EXPECT_EQ(Attempts(c.method, {c.first, Answer(200)}), c.retried ? 2 : 1);
  }
}

TEST_F(CallPolicyTest, RunningOutOfRetriesKeepsTheLastAnswerAndCountsTheTries) {
  apiclient::Exchange last;
  // max_retries does not count the first try: 2 allows three. The script has two entries, so the
  // third try gets 503 again, and that answer, not the 429, is reported.
  EXPECT_EQ(Attempts("GET", {Answer(429), Answer(503)}, &last, /*max_retries=*/2), 3);
  EXPECT_EQ(last.status.message(), "Error 503: \"answer 503\" (gave up after 3 tries)");
  ASSERT_NE(apiclient::AsAPIError(last.status), nullptr);
  EXPECT_EQ(apiclient::AsAPIError(last.status)->Code, 503);

  EXPECT_EQ(Attempts("GET", {Answer(429)}, &last, /*max_retries=*/0), 1);
  EXPECT_EQ(last.status.message(), "Error 429: \"answer 429\" (gave up after 1 tries)");
}

TEST_F(CallPolicyTest, RetryAfterInBothFormsIsWhatTheWaitIs) {
  const auto now = base::Clock::TimePoint(std::chrono::seconds(1445412470));  // 2015-10-21T07:27:50Z
  struct Case {
    const char* value;
    std::optional<base::Clock::Duration> wait;
  };
  // Zero and nullopt differ: zero is a valid answer that allows the next try at once, nullopt says
  // that the value can't be used. The date 07:28:00 is 10 s after `now`; a past date gives zero,
  // not a negative wait.
  const Case cases[] = {
      {"7", seconds(7)},
      {" 0 ", seconds(0)},
      {"Wed, 21 Oct 2015 07:28:00 GMT", seconds(10)},
      {"Wed, 21 Oct 2015 07:20:00 GMT", seconds(0)},  // already past
      {"", std::nullopt},
      {"soon", std::nullopt},
      {"-3", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RetryAfterWait(c.value, now), c.wait);
  }

  // The policy waits exactly that long, and a longer ask is capped.
  for (auto [header, waited] : {std::pair{"7", seconds(7)}, std::pair{"86400", seconds(300)}}) {
    const auto start = clock_->Now();
    EXPECT_EQ(Attempts("POST", {Answer(429, {{"Retry-After", header}}), Answer(200)}), 2);
    EXPECT_EQ(clock_->Now() - start, waited);
  }
}

TEST_F(CallPolicyTest, BackoffIsFullJitterUnderADoublingCap) {
  const RetrySettings settings{.first_backoff = seconds(1), .max_backoff = seconds(30)};
  const seconds ceilings[] = {seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(30), seconds(30)};
  for (int retry = 0; retry < 7; ++retry) {
    SCOPED_TRACE(retry);
    EXPECT_EQ(BackoffWait(retry, settings, 0.0), base::Clock::Duration::zero());
    // The last argument is the fraction of the ceiling to wait. The ceiling is turned into
    // milliseconds before halving, as seconds(1) / 2 would be 0 in whole seconds.
    EXPECT_EQ(BackoffWait(retry, settings, 0.5), milliseconds(ceilings[retry]) / 2);
    EXPECT_LT(BackoffWait(retry, settings, 0.999999), ceilings[retry]);
  }
  EXPECT_EQ(BackoffWait(1000, settings, 0.5), seconds(15));  // no overflow far out

  // Without Retry-After, each pause of a run lies under its ceiling, and
  // the pauses are not all alike.
  std::vector<base::Clock::Duration> pauses;
  // With one retry allowed and 503 throughout, each run has a single pause, the first, whose
  // default ceiling is 1 s. Only the seed differs between runs, so it alone makes the pauses vary.
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    RetryPolicy policy({.max_retries = 1}, clock_, nullptr, seed);
    const auto start = clock_->Now();
    (void)policy.Run("GET", "/x", apiclient::Context::Background(), [] { return Answer(503); });
    pauses.push_back(clock_->Now() - start);
    EXPECT_LT(pauses.back(), seconds(1));
  }
  EXPECT_NE(*std::min_element(pauses.begin(), pauses.end()), *std::max_element(pauses.begin(), pauses.end()));
}

TEST_F(CallPolicyTest, LimiterSpacesRequestsOfAllThreads) {
  RateLimiter limiter(10, clock_);
  const auto start = clock_->Now();
  // Ten a second means 100 ms between turns: 25 turns have 24 gaps, hence 2400 ms.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(limiter.Acquire().ok());
  EXPECT_EQ(clock_->Now() - start, milliseconds(2400));  // the first goes at once

  // Four threads share the pace: 40 turns take 4 s whoever takes them.
  const auto threads_start = clock_->Now() + milliseconds(100);  // the last turn handed out
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  // All four are registered before the first one starts, so the clock does not move on while some
  // have yet to reach the limiter.
  for (int t = 0; t < 4; ++t) clock_->AddWaitingThread();
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(limiter.Acquire().ok());
      ++done;
      clock_->RemoveWaitingThread();
      clock_->Wake();
    });
  }
  clock_->WaitUntil(base::Clock::TimePoint::max(), [&] { return done.load() == 4; });
  for (auto& t : threads) t.join();
  // `threads_start` is one gap after the previous turn, which is when the first of the 40 turns
  // falls due; 39 gaps of 100 ms follow it.
  EXPECT_EQ(clock_->Now() - threads_start, milliseconds(3900));
}

TEST_F(CallPolicyTest, HostStopEndsEveryWait) {
  // A retry pause: the stop comes from another thread while it waits a
  // minute. That thread uses the clock too, so no time passes before it
  // stops.
  std::atomic<int> attempts{0};
  clock_->AddWaitingThread();
  std::thread stopper([&] {
    while (attempts.load() == 0) std::this_thread::yield();
    // The stop is set before the thread leaves the clock. The other way round, time could run
    // through the 60 s pause first and a second attempt would be made.
    framework::ProcessStop().Stop();
    clock_->RemoveWaitingThread();
    clock_->Wake();
  });
  RetryPolicy policy({}, clock_, nullptr, 1);
  const auto start = clock_->Now();
  apiclient::Exchange result = policy.Run("GET", "/x", apiclient::Context::Background(), [&] {
    ++attempts;
    return Answer(429, {{"Retry-After", "60"}});
  });
  stopper.join();
  EXPECT_EQ(attempts.load(), 1);
  EXPECT_LT(clock_->Now() - start, seconds(60));
  EXPECT_EQ(result.status.message(), "Error 429: \"answer 429\" (the host asked the provider to stop)");

  // A limiter turn and a state waiter's pause, once stopped, end at once.
  RateLimiter limiter(1, clock_);
  // A turn that is due at once is granted even after the stop; the next would have to wait a
  // second and gets the error instead.
  ASSERT_TRUE(limiter.Acquire().ok());
  EXPECT_EQ(limiter.Acquire().message(), "the host asked the provider to stop");

  framework::StateWait wait;
  wait.pending = {"BUILDING"};
  wait.target = {"ACTIVE"};
  wait.timeout = std::chrono::minutes(10);
  wait.clock = clock_;
  wait.refresh = [] { return framework::RefreshResult::Found(1, "BUILDING"); };
  const auto waited_from = clock_->Now();
  base::Result<std::any> waited = framework::WaitForState(wait);
  EXPECT_EQ(waited.status().message(), "the host asked the provider to stop");
  EXPECT_LT(clock_->Now() - waited_from, std::chrono::minutes(10));
}

TEST_F(CallPolicyTest, StateWaiterStopsMidWait) {
  framework::StateWait wait;
  wait.pending = {"BUILDING"};
  wait.target = {"ACTIVE"};
  wait.timeout = std::chrono::minutes(10);
  wait.clock = clock_;
  int polls = 0;
  wait.refresh = [&] {
    // The stop comes from inside the third poll, whose answer is still BUILDING; the waiter must
    // notice it before it polls a fourth time.
    if (++polls == 3) framework::ProcessStop().Stop();
    return framework::RefreshResult::Found(1, "BUILDING");
  };
  base::Result<std::any> waited = framework::WaitForState(wait);
  EXPECT_EQ(waited.status().message(), "the host asked the provider to stop");
  EXPECT_EQ(polls, 3);
}

// Answers "/auth/time" and then, for the call under test, the scripted
// statuses in turn.
class ScriptedTransport : public base::HttpTransport {
 public:
  explicit ScriptedTransport(std::deque<int> codes) : codes_(std::move(codes)) {}
  base::Result<base::HttpResponse> RoundTrip(const base::HttpRequest& request) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Returned before the request is recorded or a code is used up, so the client's time request
    // does not disturb the counts.
    if (request.url.ends_with("/auth/time")) return base::HttpResponse{200, "200 OK", "HTTP/1.1", {}, "1704067200"};
    sent.push_back(request);
    // The last code stays in the queue and repeats: {429, 200} gives 429, then 200 for all further
    // requests. `codes_` must hold at least one entry.
    const int code = codes_.size() > 1 ? codes_.front() : codes_.back();
    if (codes_.size() > 1) codes_.pop_front();
    return base::HttpResponse{code, std::to_string(code), "HTTP/1.1", {{"X-Zelt-QueryID", "EU.q1"}},
                              code == 200 ? "{\"id\":1}" : "{\"message\":\"no\"}"};
  }
  std::vector<base::HttpRequest> sent;

 private:
  std::mutex mu_;
  std::deque<int> codes_;
};

TEST_F(CallPolicyTest, SendChangeTellsRefusalsFromUnknownOutcomes) {
  struct Case {
    const char* method;
    std::deque<int> codes;
    size_t requests;
    bool ok;
    bool unknown;
  };
  // `requests` counts retries too: a POST refused with 429 goes out 1 + 3 = 4 times, and its
  // outcome is still known. A 503 leaves a POST unknown after one request, while a PUT is simply
  // sent again.
  const Case cases[] = {
      {"POST", {429, 200}, 2, true, false},  // the API did not take the first
      {"POST", {503}, 1, false, true},       // the gateway may have passed it on
      {"POST", {504}, 1, false, true},
      {"POST", {400}, 1, false, false},
      {"POST", {429}, 4, false, false},      // refused every time
      {"PUT", {503, 200}, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.codes.front()));
    auto client = apiclient::NewClient("https://api.test/1.0", "ak", "as", "ck");
    ASSERT_TRUE(client.ok());
    auto transport = std::make_shared<ScriptedTransport>(c.codes);
    (*client)->Client.Transport = transport;
    (*client)->Policy = std::make_shared<RetryPolicy>(RetrySettings{.max_retries = 3}, clock_, nullptr, 1);
    nlohmann::json body = {{"a", 1}};
    ChangeOutcome outcome = SendChange(**client, c.method, "/thing", &body, nullptr);
    EXPECT_EQ(transport->sent.size(), c.requests);
    EXPECT_EQ(outcome.status.ok(), c.ok);
    EXPECT_EQ(outcome.outcome_unknown, c.unknown);
  }
}

TEST_F(CallPolicyTest, ApiErrorDetailNamesTheQueryEvenWhenWrapped) {
  auto client = apiclient::NewClient("https://api.test/1.0", "ak", "as", "ck");
  ASSERT_TRUE(client.ok());
  (*client)->Client.Transport = std::make_shared<ScriptedTransport>(std::deque<int>{409});
  (*client)->Policy = std::make_shared<RetryPolicy>(RetrySettings{}, clock_, nullptr, 1);
  base::Status failed = (*client)->Get("/domain/zone/example.com/record/7", nullptr);
  const std::string want =
      "The Zelt API answered GET /domain/zone/example.com/record/7 with HTTP 409 (query id EU.q1).";
  EXPECT_EQ(APIErrorDetail(failed), want);
  // This status and the next are made from text alone, so the method, path, code and query id have
  // to be found in the message, here even with its quotes escaped by %q.
  EXPECT_EQ(APIErrorDetail(base::Status::Error(base::Format("calling x:\n\t %q", {failed.message()}))), want);
  EXPECT_EQ(APIErrorDetail(base::Status::Error("Failed: " + failed.message())), want);
  EXPECT_EQ(APIErrorDetail(base::Status::Error("nothing from the API")), "");
}

TEST_F(CallPolicyTest, UserAgentNamesProviderHostAndAppendix) {
  const std::string provider = "terraform-provider-zelt/";
  struct Case {
    std::optional<std::string> append;
    std::string host;
    std::string tail;
  };
  // The value is trimmed, and CR and LF each become a space, so "a\r\nX" turns into "a  X" and
  // stays on one header line. nullopt stands for an unset variable.
  const Case cases[] = {
      {std::nullopt, "Terraform/1.15.0", " Terraform/1.15.0"},
      {" ci-run/3 ", "Terraform/1.15.0", " Terraform/1.15.0 ci-run/3"},
      {"", "", ""},
      {"a\r\nX-Evil: 1", "OpenTofu/1.10.10", " OpenTofu/1.10.10 a  X-Evil: 1"},
  };
  for (const Case& c : cases) {
    framework::ScopedEnv env("TF_APPEND_USER_AGENT", c.append);
    const std::string agent = UserAgent(c.host);
    ASSERT_EQ(agent.rfind(provider, 0), 0u) << agent;
    // With neither host nor appendix there is no space and find gives npos, with which substr
    // would throw; min turns it into the length and the tail is empty.
    EXPECT_EQ(agent.substr(std::min(agent.find(' '), agent.size())), c.tail);
  }
  EXPECT_EQ(HostAgent(""), "");
  EXPECT_EQ(HostAgent("1.15.0"), "Terraform/1.15.0");  // started by no tofu
}

}  // namespace
}  // namespace zelt
