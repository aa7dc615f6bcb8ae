// Fault injection by path pattern and method, and the request journal.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_harness.h"
#include "zelt-sim/faults.h"

namespace zeltsim::testing {
namespace {

// Rules are posted to the control endpoint, signed API calls then run into them, and the outcome
// is read from the replies, the stored objects and the journal. A rule stays in force until it has
// fired its allotted times, is deleted or the simulator is reset, so rules added earlier in a test
// can still affect later calls. API calls use up a rule's counts and fill the journal, so their
// number and order are part of what is tested. Control calls do not show up in the journal.
class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = SimProcess::Start(BaseFixtures());
    ASSERT_NE(sim_, nullptr);
  }
  // Takes one rule or an array of them. The assertion stops this helper alone, not the calling
  // test, which goes on after a failure.
  void AddFault(const std::string& rule) {
    HttpReply reply = sim_->Control("POST", "/_sim/faults", rule);
    ASSERT_EQ(reply.status, 200) << reply.body;
  }
  HttpReply Api(const std::string& method, const std::string& path, const std::string& body = "") {
    return sim_->Api(creds_, method, path, body);
  }
  std::unique_ptr<SimProcess> sim_;
  Credentials creds_ = BaseCredentials();
  // Written without the /1.0 prefix, as rule patterns and journal paths are. A call built by hand
  // has to add the prefix itself.
  const std::string record_ = "/domain/zone/example.org/record";
};

TEST(GlobMatchTest, StarStaysInOneSegmentAndDoubleStarCrossesThem) {
  EXPECT_TRUE(GlobMatch("/domain/zone/*/record", "/domain/zone/example.org/record"));
  EXPECT_FALSE(GlobMatch("/domain/zone/*/record", "/domain/zone/a/b/record"));
  // The escaped slash %2F does not end a segment, so a single star covers the whole block.
  EXPECT_TRUE(GlobMatch("/ip/*/reverse", "/ip/192.0.2.0%2F24/reverse"));
  EXPECT_TRUE(GlobMatch("/cloud/**", "/cloud/project/p1/user/3"));
  EXPECT_FALSE(GlobMatch("/cloud/*", "/cloud/project/p1"));
  EXPECT_TRUE(GlobMatch("/me/paymentMean/*", "/me/paymentMean/creditCard"));
}

TEST_F(FaultsTest, StatusFaultHonoursMethodAfterAndTimes) {
  AddFault(R"({"kind":"status","method":"GET","path":"/domain/zone/*/record/*",
               "status":503,"message":"maintenance","after":1,"times":1})");
  // "after" lets the first matching request through and "times" limits the rule to one firing, so
  // three GETs answer 200, 503 and 200.
  EXPECT_EQ(Api("GET", record_ + "/12").status, 200);
  HttpReply failed = Api("GET", record_ + "/12");
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(failed.json()["message"], "maintenance");
  EXPECT_FALSE(failed.headers["x-zelt-queryid"].empty());
  EXPECT_EQ(Api("GET", record_ + "/12").status, 200);
  EXPECT_EQ(Api("PUT", record_ + "/12", R"({"ttl":5})").status, 200);  // other method
  Json listed = sim_->Control("GET", "/_sim/faults").json();
  ASSERT_EQ(listed.size(), 1u);
  // The three GETs match, including those the rule let through; the PUT is not counted because its
  // method differs.
  EXPECT_EQ(listed[0]["matched"], 3);
  EXPECT_EQ(listed[0]["fired"], 1);

  // An unknown kind and a path that does not start with a slash are both refused when the rule is
  // added, not when a request meets it.
  EXPECT_EQ(sim_->Control("POST", "/_sim/faults", R"({"kind":"explode","path":"/x"})").status, 400);
  EXPECT_EQ(sim_->Control("POST", "/_sim/faults", R"({"kind":"status","path":"x"})").status, 400);
  EXPECT_EQ(sim_->Control("DELETE", "/_sim/faults/" + listed[0]["id"].dump()).status, 200);
  EXPECT_EQ(sim_->Control("GET", "/_sim/faults").json(), Json::array());
}

TEST_F(FaultsTest, CreationAnsweredWithIdZeroAndNewRecordHiddenForSomeReads) {
  // Both rules match the same POST and both apply to it.
  AddFault(R"([{"kind":"zero_id","method":"POST","path":"/domain/zone/*/record"},
               {"kind":"hide_new","method":"POST","path":"/domain/zone/*/record","reads":2}])");
  HttpReply created = Api("POST", record_, R"({"fieldType":"TXT","target":"t"})");
  ASSERT_EQ(created.status, 200);
  EXPECT_EQ(created.json()["id"], 0);
  // The answer's id of 0 is of no use, so the real one is taken from the list, where the new
  // record comes last. The list shows the record even while reads of it are hidden, and listing
  // does not use up any of the 2 hidden reads.
  Json ids = Api("GET", record_).json();
  ASSERT_EQ(ids.size(), 2u);
  std::string new_id = std::to_string(ids.back().get<int64_t>());
  EXPECT_EQ(Api("GET", record_ + "/" + new_id).status, 404);
  EXPECT_EQ(Api("GET", record_ + "/" + new_id).status, 404);
  EXPECT_EQ(Api("GET", record_ + "/" + new_id).status, 200);
  EXPECT_EQ(Api("GET", record_ + "/12").status, 200);  // older records stay visible
}

TEST_F(FaultsTest, HiddenNewChildIsTheChildNotItsParent) {
  // Servers and rules answer their parent's id too (farmId, routeId).
  AddFault(R"([{"kind":"hide_new","method":"POST","path":"/ipLoadbalancing/*/tcp/farm/*/server"},
               {"kind":"hide_new","method":"POST","path":"/ipLoadbalancing/*/http/route/*/rule"}])");
  const std::string lb = "/ipLoadbalancing/lb-1";
  Json farm = Api("POST", lb + "/tcp/farm", R"({"zone":"gra"})").json();
  const std::string servers = lb + "/tcp/farm/" + farm["farmId"].dump() + "/server";
  Json server = Api("POST", servers, R"({"address":"10.0.0.5","status":"active"})").json();
  Json route = Api("POST", lb + "/http/route", R"({"action":{"type":"reject"}})").json();
  const std::string rules = lb + "/http/route/" + route["routeId"].dump() + "/rule";
  Json rule = Api("POST", rules, R"({"field":"host","match":"is"})").json();
  for (const std::string& child :
       {servers + "/" + server["serverId"].dump(), rules + "/" + rule["ruleId"].dump()}) {
    SCOPED_TRACE(child);
    // These rules give no "reads", and a single read is then hidden: the first GET answers 404 and
    // the second finds the object.
    EXPECT_EQ(Api("GET", child).status, 404);
    EXPECT_EQ(Api("GET", child).status, 200);
  }
}

TEST_F(FaultsTest, StuckObjectsAndFailingTasks) {
  AddFault(R"({"kind":"stuck","method":"GET","path":"/cloud/project/p1/network/private/*"})");
  Json network = Api("POST", "/cloud/project/p1/network/private", R"({"name":"n"})").json();
  std::string path = "/cloud/project/p1/network/private/" + network["id"].get<std::string>();
  // Without the rule the second poll would already see ACTIVE, so four polls are enough to show
  // that the object is held back.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Api("GET", path).json()["status"], "BUILDING");
  ASSERT_EQ(sim_->Control("DELETE", "/_sim/faults").status, 200);
  // Once the rule is gone the pending state still takes its one poll, which is spent here; the
  // next read sees the end state.
  Api("GET", path);
  EXPECT_EQ(Api("GET", path).json()["status"], "ACTIVE");

  // A stuck rule with a state reports that state instead.
  AddFault(R"({"kind":"stuck","path":"/cloud/project/p1/user/*","state":"error"})");
  Json user = Api("POST", "/cloud/project/p1/user", R"({"description":""})").json();
  // The reported state shows at the very first read, where a new user would otherwise still be
  // "creating".
  EXPECT_EQ(Api("GET", "/cloud/project/p1/user/" + user["id"].dump()).json()["status"], "error");

  // The rule matches the POST that creates the task, not the reads of it; the failure shows up
  // later, as the task is polled.
  AddFault(R"({"kind":"task_fails","method":"POST","path":"/nexal/*/cloudProject"})");
  Json task = Api("POST", "/nexal/pn-1/cloudProject", R"({"project":"p1"})").json();
  std::string task_path = "/nexal/pn-1/task/" + task["id"].dump();
  std::vector<std::string> seen;
  for (int i = 0; i < 6; ++i) seen.push_back(Api("GET", task_path).json()["status"]);
  // The task passes through its usual states before it fails, and error is final: further polls do
  // not move it.
  EXPECT_EQ(seen, (std::vector<std::string>{"init", "todo", "doing", "error", "error", "error"}));
  // A failed task must not have its effect, so the project is not attached.
  EXPECT_EQ(Api("GET", "/nexal/pn-1/cloudProject/p1").status, 404);
}

TEST_F(FaultsTest, BrokenAnswersAndConnections) {
  AddFault(R"({"kind":"malformed","method":"GET","path":"/domain/zone/example.org","times":1})");
  HttpReply malformed = Api("GET", "/domain/zone/example.org");
  EXPECT_EQ(malformed.status, 200);
  // The status is a plain 200, so the broken body is the only sign of trouble. The json() helper
  // gives a discarded value for it and does not throw.
  EXPECT_TRUE(malformed.json().is_discarded()) << malformed.body;

  AddFault(R"({"kind":"oversized","path":"/me/paymentMean/creditCard/7","bytes":2000000})");
  HttpReply big = Api("GET", "/me/paymentMean/creditCard/7");
  EXPECT_GE(big.body.size(), 2000000u);
  // The answer is padded but still valid JSON with its real fields, so a client that limits the
  // size of answers is tested on size alone.
  EXPECT_EQ(big.json()["id"], 7);

  // HTTP allows no body with 204 or 304: those come without one.
  for (int status : {204, 304}) {
    // With "times" at 1 each rule is used up by the GET that follows it, so the 204 rule does not
    // get in the way of the 304 one, and the plain GET after the loop answers 200.
    AddFault(R"({"kind":"status","path":"/domain/zone","times":1,"status":)" +
             std::to_string(status) + "}");
    HttpReply bodiless = Api("GET", "/domain/zone");
    EXPECT_EQ(bodiless.status, status);
    EXPECT_EQ(bodiless.body, "");
  }
  EXPECT_EQ(Api("GET", "/domain/zone").status, 200);

  AddFault(R"({"kind":"drop_before","path":"/me/paymentMean/bankAccount"})");
  // libcurl reports this code when the server closes the connection without sending anything.
  EXPECT_EQ(Api("GET", "/me/paymentMean/bankAccount").code, CURLE_GOT_NOTHING);

  // The client gives up long before the injected delay ends; stopping the
  // simulator must not wait for the delay either.
  AddFault(R"({"kind":"delay","path":"/auth/currentCredential","ms":600000})");
  HttpCall slow;
  slow.url = sim_->url() + "/1.0/auth/currentCredential";
  slow.timeout_ms = 200;
  Sign(slow, creds_, UnixNow());
  EXPECT_EQ(Perform(slow).code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(sim_->Terminate(), 0);
}

// The faults of a request that reached the API: either it is never carried
// out (drop_before), or it is and its answer is lost on the way (late, not at
// all, or cut off), which is what leaves a client unsure whether its change
// was made.
TEST_F(FaultsTest, LostAnswersBeforeOrAfterTheChange) {
  // Pairs what the client sees with what really happened on the server. A journaled status of 0
  // means that no answer was sent, which by itself does not tell whether the change was made:
  // drop_before and drop_after both have it.
  struct Case {
    std::string fault;
    CURLcode client_sees;
    bool executed;
    int journaled_status;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"drop_before"})", CURLE_GOT_NOTHING, false, 0},
      {R"({"kind":"drop_after"})", CURLE_GOT_NOTHING, true, 0},
      {R"({"kind":"cut_after"})", CURLE_PARTIAL_FILE, true, 200},
      {R"({"kind":"cut_after","bytes":0})", CURLE_PARTIAL_FILE, true, 200},
      // The client gives up long before the answer comes.
      {R"({"kind":"delay_after","ms":5000})", CURLE_OPERATION_TIMEDOUT, true, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Removes the rule of the previous case, which has no "times" and would go on firing, and
    // empties the journal so that positions in it can be relied on.
    ASSERT_EQ(sim_->Control("POST", "/_sim/reset").status, 200);
    Json rule = Json::parse(c.fault);
    rule["method"] = "POST";
    rule["path"] = record_;
    AddFault(rule.dump());
    // This read is entry 0 of the journal, which makes the POST entry 1. The rule is limited to
    // POST, so neither this count nor the one afterwards is disturbed.
    const size_t before = Api("GET", record_).json().size();

    HttpCall post;
    post.method = "POST";
    post.url = sim_->url() + "/1.0" + record_;
    post.body = R"({"fieldType":"TXT","target":"lost"})";
    // Long enough for the other cases to end by themselves, and well short of the 5000 ms of the
    // delayed answer.
    post.timeout_ms = 300;
    Sign(post, creds_, UnixNow());
    EXPECT_EQ(Perform(post).code, c.client_sees);

    // In the delayed case the answer is still pending at this point, so the change must be visible
    // before its answer goes out.
    EXPECT_EQ(Api("GET", record_).json().size(), before + (c.executed ? 1 : 0));
    Json journal = sim_->Control("GET", "/_sim/journal").json();
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(journal[1]["method"], "POST");
    EXPECT_EQ(journal[1]["status"], c.journaled_status);
    EXPECT_EQ(journal[1]["faults"], Json::array({rule["kind"]}));
  }
}

// A rate picks requests by a seeded draw: the same seed fails the same
// requests of each path however other paths' requests interleave, and paths
// outside the rule's list never fail.
TEST_F(FaultsTest, SeededRateOverASetOfPaths) {
  // Plays 40 rounds under one seed and returns them as text, "x" for a failed read and "." for a
  // good one, so that whole runs can be compared. The reset drops the rule of the previous run and
  // lets the draws start afresh.
  auto run = [&](int seed, bool interleave) {
    EXPECT_EQ(sim_->Control("POST", "/_sim/reset").status, 200);
    AddFault(R"({"kind":"status","status":503,"rate":0.3,"seed":)" + std::to_string(seed) +
             R"(,"path":["/domain/zone/*/record/*","/domain/zone/*"]})");
    std::string pattern;
    for (int i = 0; i < 40; ++i) {
      pattern += Api("GET", record_ + "/12").status == 503 ? 'x' : '.';
      // This path is in the rule's list too, so it takes draws of its own, which must not shift
      // those of the record's path.
      if (interleave) Api("GET", "/domain/zone/example.org");
      EXPECT_EQ(Api("GET", "/domain/zone/example.org/redirection").status, 200);
    }
    return pattern;
  };
  const std::string first = run(7, false);
  EXPECT_EQ(run(7, true), first);
  EXPECT_NE(run(8, false), first);
  const auto failed = std::count(first.begin(), first.end(), 'x');
  // A rate of 0.3 over 40 requests gives 12 failures on average; 5 to 19 are accepted. The bounds
  // are loose because they check that the rate has an effect, not how exact it is.
  EXPECT_GT(failed, 4) << first;
  EXPECT_LT(failed, 20) << first;

  // Refused in turn: a rate above 1, a seed that is not a number, an empty list of paths, and a
  // list in which one path lacks its leading slash.
  for (const char* bad : {R"({"kind":"status","path":"/x","rate":1.5})",
                          R"({"kind":"status","path":"/x","seed":"one"})",
                          R"({"kind":"status","path":[]})",
                          R"({"kind":"status","path":["/x","y"]})"}) {
    EXPECT_EQ(sim_->Control("POST", "/_sim/faults", bad).status, 400) << bad;
  }
}

TEST_F(FaultsTest, JournalKeepsRequestsAsSentAndResetRestoresTheFixtures) {
  ASSERT_EQ(sim_->Control("DELETE", "/_sim/journal").status, 200);
  const std::string body = R"({"fieldType":"A","target":"192.0.2.3","subDomain":"j"})";
  HttpReply created = Api("POST", record_ + "?note=a%20b", body);
  ASSERT_EQ(created.status, 200);
  Api("DELETE", record_ + "/12");

  Json journal = sim_->Control("GET", "/_sim/journal").json();
  ASSERT_EQ(journal.size(), 2u);
  const Json& post = journal[0];
  EXPECT_EQ(post["method"], "POST");
  EXPECT_EQ(post["path"], record_);
  // The query is kept apart from the path and still escaped, as the client sent it.
  EXPECT_EQ(post["query"], "note=a%20b");
  EXPECT_EQ(post["body"], body);
  EXPECT_EQ(post["json"]["subDomain"], "j");
  EXPECT_EQ(post["headers"]["x-zelt-application"], "test-app-key");
  EXPECT_EQ(post["headers"]["x-zelt-consumer"], "test-consumer-key");
  EXPECT_EQ(post["headers"]["x-zelt-signature"].get<std::string>().substr(0, 3), "$1$");
  EXPECT_EQ(post["status"], 200);
  int64_t second = journal[1]["seq"].get<int64_t>();
  // "since" includes the given number: asking from the last entry's own number returns that one
  // entry.
  EXPECT_EQ(sim_->Control("GET", "/_sim/journal?since=" + std::to_string(second)).json().size(),
            1u);

  // The journal file holds one JSON object per line. It is read while the simulator is still
  // running, so an entry has to be written out by the time its request is answered.
  std::ifstream file(sim_->journal_path());
  std::string line;
  std::vector<Json> lines;
  while (std::getline(file, line)) lines.push_back(Json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["body"], body);

  // The deletion made earlier still holds here, so the 200 after the reset shows that the
  // fixture's record was put back.
  EXPECT_EQ(Api("GET", record_ + "/12").status, 404);
  // This rule would fail every path, so the 200 after the reset also shows that the rules are
  // gone.
  AddFault(R"({"kind":"status","path":"/**","status":500})");
  ASSERT_EQ(sim_->Control("POST", "/_sim/reset").status, 200);
  EXPECT_EQ(Api("GET", record_ + "/12").status, 200);
  // The reset emptied the journal as well, and the one entry is the GET made just before.
  EXPECT_EQ(sim_->Control("GET", "/_sim/journal").json().size(), 1u);
}

// The gateway: a token bucket per credential, and a seeded share of 503s,
// some answered before the request is carried out and some after.
TEST_F(FaultsTest, GatewayRateLimitsPerCredentialAndFailsTransiently) {
  ASSERT_EQ(sim_->Control("PUT", "/_sim/settings", R"({"rateLimitPerSecond":0.5,"rateLimitBurst":2})").status, 200);
  // The bucket holds 2 tokens and these two calls take them. At 0.5 tokens a second the next one
  // is 1 / 0.5 = 2 seconds away, which is the retry-after value expected below.
  EXPECT_EQ(Api("GET", record_ + "/12").status, 200);
  EXPECT_EQ(Api("GET", record_ + "/12").status, 200);
  HttpReply limited = Api("GET", record_ + "/12");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.headers["retry-after"], "2");
  EXPECT_FALSE(limited.headers["x-zelt-queryid"].empty());
  // A call refused by the gateway is journaled like the others.
  EXPECT_EQ(sim_->Control("GET", "/_sim/journal").json().back()["status"], 429);

  // A rate of 0 turns the limit off; otherwise the quick series of POSTs below would run into 429.
  ASSERT_EQ(sim_->Control("PUT", "/_sim/settings",
                          R"({"rateLimitPerSecond":0,"transientFailureRate":0.5,"transientSeed":3})")
                .status,
            200);
  // Every POST either made its record or answered 503; some 503s made one.
  int made_anyway = 0, refused = 0, created = 0;
  for (int i = 0; i < 40; ++i) {
    // Counted through the control state and not the API, because API reads would themselves be
    // subject to the transient failures.
    const size_t before = sim_->Control("GET", "/_sim/state").json()["zones"]["example.org"]["records"].size();
    HttpReply posted = Api("POST", record_, R"({"fieldType":"A","subDomain":"t)" + std::to_string(i) +
                                                R"(","target":"192.0.2.1"})");
    const size_t after = sim_->Control("GET", "/_sim/state").json()["zones"]["example.org"]["records"].size();
    if (posted.status == 200) {
      ++created;
      EXPECT_EQ(after, before + 1);
    } else {
      ASSERT_EQ(posted.status, 503) << posted.body;
      (after == before + 1 ? made_anyway : refused)++;
    }
  }
  // With a share of one half over 40 calls all three outcomes must turn up, above all the 503
  // whose record was made, which a client cannot tell from a plain refusal.
  EXPECT_GT(created, 0);
  EXPECT_GT(made_anyway, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(sim_->Control("PUT", "/_sim/settings", R"({"transientFailureRate":2})").status, 400);
}

}  // namespace
}  // namespace zeltsim::testing
