// Runs the zelt-api binary against the loopback server.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell_run.h"
#include "test_server.h"

namespace apiclient {
namespace {

using testing::ReceivedRequest;
using testing::Reply;
using testing::TestServer;

// A private directory per test, so concurrent runs (two build trees, say)
// never share files.
class ScratchDir {
 public:
  // mkdtemp fills in the six X's in place, so it needs the writable buffer of `pattern`, which
  // afterwards holds the real name. If the directory cannot be made, path_ stays empty and ok() is
  // false; tests assert ok() before they build file names.
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelt-api-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // An empty path_ means that no directory was made, so there is nothing to remove.
  ~ScratchDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  // Joins the name only and creates nothing, so a test can name a file that must not exist yet or
  // one below a directory that is missing.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

using ToolRun = zelt_testing::ShellRun;

// Credentials come from the environment, as a user would set them.
ToolRun ZeltApi(const TestServer& server, const std::string& args) {
  // The assignments in front of the binary set the variables for that one command. `args` is
  // spliced in as it stands, so a caller quotes it for the shell itself, as the POST bodies in
  // single quotes do.
  return zelt_testing::RunShell("ZELT_APPLICATION_KEY=app ZELT_APPLICATION_SECRET=s3cr3t "
                                "ZELT_CONSUMER_KEY=ck-s3cr3t " ZELT_API_BINARY " --endpoint " +
                                server.url() + "/1.0 " + args);
}

// Targets are compared whole, including the /1.0 that ZeltApi puts in the endpoint. The method is
// not looked at, so DELETE /missing gets the 404 as any other method would.
Reply Api(const ReceivedRequest& r) {
  if (r.target == "/1.0/auth/time") return {200, "1700000000", {}};
  if (r.target == "/1.0/missing") return {404, R"({"message":"no such \"thing\""})", {}};
  if (r.target == "/1.0/auth/credential") {
    return {200,
            R"({"consumerKey":"new-ck-s3cr3t","state":"pendingValidation",)"
            R"("validationUrl":"https://auth.example/validate"})",
            {}};
  }
  // The keys stand out of alphabetical order, so a tool that sorted or re-encoded the answer would
  // fail the output check.
  return {200, R"({"b":1,"a":[true]})", {}};
}

TEST(ZeltApiTool, SignedAndUnsignedCalls) {
  TestServer server(&Api);

  ToolRun get = ZeltApi(server, "GET /me");
  EXPECT_EQ(get.exit_code, 0) << get.out;
  EXPECT_EQ(get.out, "{\"b\":1,\"a\":[true]}\n");  // not a terminal: as sent
  // The tool may ask for /auth/time before it signs, so the call under test is the last request,
  // not the first.
  ReceivedRequest sent = server.requests().back();
  EXPECT_EQ(sent.target, "/1.0/me");
  EXPECT_EQ(sent.Header("X-Zelt-Consumer"), "ck-s3cr3t");
  EXPECT_EQ(sent.Header("X-Zelt-Signature").size(), 43u);

  ToolRun post = ZeltApi(server, "POST /domain '{\"z\":\"<&>\",\"a\":1}'");
  EXPECT_EQ(post.exit_code, 0) << post.out;
  sent = server.requests().back();
  EXPECT_EQ(sent.body, R"({"z":"\u003c\u0026\u003e","a":1})");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json;charset=utf-8");

  const ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string body_file = scratch.File("body.json");
  std::ofstream(body_file) << "[1, 2]";
  EXPECT_EQ(ZeltApi(server, "PUT /x @" + body_file).exit_code, 0);
  // The file held "[1, 2]"; a body read through `@` loses its blanks just like one given inline.
  EXPECT_EQ(server.requests().back().body, "[1,2]");

  EXPECT_EQ(ZeltApi(server, "--unauth GET /open").exit_code, 0);
  EXPECT_FALSE(server.requests().back().HasHeader("X-Zelt-Signature"));

  ToolRun missing = ZeltApi(server, "DELETE /missing");
  EXPECT_EQ(missing.exit_code, 1);
  // A refusal by the API exits with 1, and its message is printed in quoted form, which is why the
  // inner quotes carry backslashes.
  EXPECT_EQ(missing.out, "Error 404: \"no such \\\"thing\\\"\"\n");

  // No method, no path, a body that is not JSON, and `credential` without its options: usage
  // faults exit with 2, apart from the 1 of an API error.
  for (const char* bad : {"", "GET", "POST /x 'not json'", "credential"}) {
    EXPECT_EQ(ZeltApi(server, bad).exit_code, 2) << bad;
  }
  // A malformed body is not echoed: it may hold a password.
  ToolRun malformed = ZeltApi(server, "POST /x '{\"password\":\"hunter2'");
  EXPECT_EQ(malformed.exit_code, 2);
  EXPECT_EQ(malformed.out.find("hunter2"), std::string::npos) << malformed.out;
}

TEST(ZeltApiTool, CredentialNeverPrintsTheKey) {
  TestServer server(&Api);
  const ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string saved = scratch.File("ck");
  ToolRun run = ZeltApi(server,
                    "credential --rule GET:/me --recursive PUT:/domain/ --redirection "
                    "https://back.example --save " + saved);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out,
            "State: pendingValidation\nValidation URL: https://auth.example/validate\n"
            "Consumer key saved to " + saved + "\n");
  // The application secret, the consumer key in the environment and the new key all contain
  // "s3cr3t", so one search covers the three.
  EXPECT_EQ(run.out.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(server.requests().back().body,
            R"({"accessRules":[{"method":"GET","path":"/me"},{"method":"PUT","path":"/domain"},)"
            R"({"method":"PUT","path":"/domain/*"}],"redirection":"https://back.example"})");
  std::ifstream in(saved);
  std::string key;
  std::getline(in, key);
  EXPECT_EQ(key, "new-ck-s3cr3t");
  // The mask leaves just the permission bits to compare: read and write for the owner, nothing for
  // group or others.
  EXPECT_EQ(std::filesystem::status(saved).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The key is shown once, so the file for it must exist before the API is
// asked; where it cannot be made, no key is requested at all.
TEST(ZeltApiTool, CredentialNeedsItsKeyFileBeforeAnyCall) {
  TestServer server(&Api);
  const ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string existing = scratch.File("existing");
  std::ofstream(existing) << "old-key\n";
  const struct {
    std::string save_args;
    int exit_code;
  } cases[] = {
      {"", 2},                                           // no --save at all
      {"--save " + existing, 1},                         // never overwritten
      {"--save " + scratch.File("no/such/dir/ck"), 1},  // cannot be created
  };
  for (const auto& c : cases) {
    ToolRun run = ZeltApi(server, "credential --rule GET:/me " + c.save_args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.save_args << "\n" << run.out;
    // The server is shared by the cases and its record is not cleared, so the list must still be
    // empty after each of them.
    EXPECT_TRUE(server.requests().empty()) << c.save_args;
  }
  std::ifstream in(existing);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "old-key");

  // A refused request leaves no empty file behind, so the command can be rerun.
  TestServer refusing([](const ReceivedRequest& r) -> Reply {
    // The time is answered properly, so the refusal comes from the credential request and not from
    // the clock lookup before it.
    if (r.target == "/1.0/auth/time") return {200, "1700000000", {}};
    return {403, R"({"message":"This application is disabled"})", {}};
  });
  const std::string fresh = scratch.File("fresh");
  ToolRun refused = ZeltApi(refusing, "credential --rule GET:/me --save " + fresh);
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

}  // namespace
}  // namespace apiclient
