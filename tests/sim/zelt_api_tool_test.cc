// The zelt-api tool against the simulator the way a user runs it against
// the real API: endpoint name zelt-eu, credentials from ZELT_* variables,
// HTTPS_PROXY at the simulator and SSL_CERT_FILE at its CA, TLS verified.
#include <string>

#include <gtest/gtest.h>

#include "shell_run.h"
#include "sim_harness.h"

namespace zeltsim::testing {
namespace {

using ToolRun = zelt_testing::ShellRun;

class ZeltApiToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = SimProcess::Start(BaseFixtures());
    ASSERT_NE(sim_, nullptr);
  }

  // Arguments are passed to the shell as written, so tests quote bodies.
  ToolRun Run(const std::string& args, const std::string& ca_file) {
    const Credentials creds = BaseCredentials();
    return zelt_testing::RunShell(
        "env -u NO_PROXY -u no_proxy -u https_proxy -u ZELT_ENDPOINT HOME=/nonexistent"
        " HTTPS_PROXY=" + sim_->url() + " SSL_CERT_FILE=" + ca_file +
        " ZELT_APPLICATION_KEY=" + creds.application_key +
        " ZELT_APPLICATION_SECRET=" + creds.application_secret +
        " ZELT_CONSUMER_KEY=" + creds.consumer_key + " " ZELT_API_BINARY " --endpoint zelt-eu " +
        args);
  }

  std::unique_ptr<SimProcess> sim_;
};

TEST_F(ZeltApiToolTest, SignedCallsGoThroughTheProxyWithVerifiedTls) {
  ToolRun current = Run("GET /auth/currentCredential", sim_->ca_path());
  ASSERT_EQ(current.exit_code, 0) << current.out;
  EXPECT_EQ(Json::parse(current.out, nullptr, false)["status"], "validated") << current.out;

  ToolRun created = Run(R"(POST /domain/zone/example.org/record '{"fieldType":"A","target":"192.0.2.8"}')",
                        sim_->ca_path());
  ASSERT_EQ(created.exit_code, 0) << created.out;
  EXPECT_EQ(Json::parse(created.out, nullptr, false)["target"], "192.0.2.8") << created.out;

  // The escaped block reaches the API, and its signature, unchanged.
  ToolRun reverses = Run("GET /ip/192.0.2.0%2F24/reverse", sim_->ca_path());
  EXPECT_EQ(reverses.exit_code, 0) << reverses.out;

  ToolRun missing = Run("GET /domain/zone/example.org/record/999999", sim_->ca_path());
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out.rfind("Error 404: ", 0), 0u) << missing.out;

  Json journal = sim_->Control("GET", "/_sim/journal").json();
  ASSERT_FALSE(journal.empty());
  bool saw_post = false;
  for (const Json& entry : journal) {
    EXPECT_EQ(entry["via_proxy"], true) << entry.dump();
    if (entry["method"] == "POST") {
      saw_post = true;
      EXPECT_EQ(entry["url"], "https://eu.api.zelt.com/1.0/domain/zone/example.org/record");
      EXPECT_EQ(entry["status"], 200);
    }
  }
  EXPECT_TRUE(saw_post);

  // Verification is on: another simulator's CA does not vouch for this one.
  auto other = SimProcess::Start(BaseFixtures());
  ASSERT_NE(other, nullptr);
  ToolRun untrusted = Run("GET /auth/currentCredential", other->ca_path());
  EXPECT_EQ(untrusted.exit_code, 1) << untrusted.out;
  EXPECT_NE(untrusted.out.find("certificate"), std::string::npos) << untrusted.out;
}

}  // namespace
}  // namespace zeltsim::testing
