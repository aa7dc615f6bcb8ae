/*
 * Checks how settings, environment variables and the user's file are merged into a Config, which
 * endpoints are accepted, and how the credential check ends. ConfigSourcesTest gives its tests an
 * empty home directory and cleared variables. Its Read stops after the merge, so those tests see
 * the plain fields. Tests that call LoadAndValidate or Fixture::Configure go further, to the
 * client and its own errors. CredentialCheckTest adds a simulated API process, so that the
 * credentials are really sent and answered.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apiclient/configuration.h"
#include "apiclient/ini.h"
#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/engine.h"
#include "framework/resource_data.h"
#include "framework/testing/fixture.h"
#include "framework/testing/json_value.h"
#include "sim_harness.h"
#include "zelt/config.h"
#include "zelt/provider.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Saved and unset before each test, and put back after it. A proxy, certificate or credential
// variable from the developer's shell would otherwise change the results. A variable that a test
// sets has to be listed here, or TearDown leaves it set for the tests that follow.
const char* const kIsolatedVariables[] = {
    "HOME", "ZELT_ENDPOINT", "ZELT_APPLICATION_KEY", "ZELT_APPLICATION_SECRET",
    "ZELT_CONSUMER_KEY", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
    "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR"};

// The client's bare text. The provider quotes it and puts "Error getting zelt client: " in front,
// so the tests compare with base::Quote of it.
const std::string kMissingKey =
    "missing application key, please check your configuration or consult the documentation to "
    "create one";
const std::string kMissingSecret =
    "missing application secret, please check your configuration or consult the documentation "
    "to create one";

// Every configuration source under a temporary directory: HOME (and so
// "~/.zelt.conf"), the client's three files and the ZELT_* variables.
class ConfigSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kIsolatedVariables) {
      // The value is copied before unsetenv, after which the pointer from getenv may no longer be
      // valid. A variable that is set but empty is saved too, and so comes back empty instead of
      // unset.
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zelt-config-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    home_ = dir_ / "home";
    fs::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
    // Two of the three files lie outside the home directory, so changing HOME alone would not
    // redirect them. With the whole list replaced, no file of the machine can supply a key.
    apiclient::SetConfigurationFilesForTesting(
        {EtcFile(), (home_ / ".zelt.conf").string(), WorkFile()});
  }

  void TearDown() override {
    apiclient::SetConfigurationFilesForTesting({});
    for (const char* name : kIsolatedVariables) {
      auto it = saved_.find(name);
      // No saved value means that the variable was unset before the test, so whatever the test put
      // there is removed.
      if (it == saved_.end()) {
        unsetenv(name);
      } else {
        setenv(name, it->second.c_str(), 1);
      }
    }
    fs::remove_all(dir_);
  }

  std::string UserFile() const { return (home_ / ".zelt.conf").string(); }
  std::string EtcFile() const { return (dir_ / "etc-zelt.conf").string(); }
  std::string WorkFile() const { return (dir_ / "work-zelt.conf").string(); }

  // Opening truncates, so a second Write to the same path replaces the text. The temporary stream
  // is closed at the end of the statement, before a reader opens the file.
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }

  // The settings as the framework hands them to the configure callback:
  // environment defaults applied.
  base::Result<Config> Read(const json& settings) {
    // Runs the settings through the engine's preparation and then ReadProviderConfig, without
    // LoadAndValidate. A failure in any step comes back as the status of the result.
    framework::Engine engine(Provider());
    auto value = framework::ObjectFromJson(engine.definition().settings, settings);
    if (!value.ok()) return value.status();
    framework::Engine::PrepareResult prepared = engine.PrepareProviderConfig(*value);
    if (framework::HasErrors(prepared.diagnostics)) {
      return base::Status::Error(prepared.diagnostics.front().summary);
    }
    // The empty Value stands where a resource would have its earlier state. The data is given the
    // address of the engine's settings definition, so the engine has to live until the read is
    // done.
    framework::ResourceData data(&engine.definition().settings, framework::Value(),
                                 prepared.prepared_config);
    return ReadProviderConfig(data);
  }

  fs::path dir_;
  fs::path home_;
  std::map<std::string, std::string> saved_;
};

// Each credential is resolved by itself: a non-empty setting wins over the environment, which wins
// over the file. In the row "environment beats the file", ek and ec come from the variables while
// the secret is still fs from the file.
TEST_F(ConfigSourcesTest, CredentialPrecedence) {
  // The zelt-ca section has only a key. The row that selects it through ZELT_ENDPOINT must
  // therefore give cak with an empty secret and consumer key; fs or fc there would mean that
  // values leaked from the other section.
  const std::string kFull =
      "[zelt-eu]\napplication_key = fk\napplication_secret = fs\nconsumer_key = fc\n"
      "[zelt-ca]\napplication_key = cak\n";
  struct Case {
    std::string name;
    // Without a value there is no file at all, which is accepted. That differs from an empty file,
    // which UserFileErrors expects to fail.
    std::optional<std::string> user_file;
    json settings;
    std::map<std::string, std::string> env;
    std::string endpoint, key, secret, consumer;  // expected
  };
  const std::vector<Case> cases = {
      {"settings only, no file", std::nullopt,
       {{"endpoint", "zelt-eu"}, {"application_key", "k"}, {"application_secret", "s"},
        {"consumer_key", "c"}},
       {}, "zelt-eu", "k", "s", "c"},
      {"file only", kFull, {{"endpoint", "zelt-eu"}}, {}, "zelt-eu", "fk", "fs", "fc"},
      {"empty setting keeps the file's value", kFull,
       {{"endpoint", "zelt-eu"}, {"application_key", ""}, {"consumer_key", "c"}},
       {}, "zelt-eu", "fk", "fs", "c"},
      {"environment beats the file", kFull, {{"endpoint", "zelt-eu"}},
       {{"ZELT_APPLICATION_KEY", "ek"}, {"ZELT_CONSUMER_KEY", "ec"}},
       "zelt-eu", "ek", "fs", "ec"},
      {"empty environment variable counts as unset", kFull, {{"endpoint", "zelt-eu"}},
       {{"ZELT_APPLICATION_SECRET", ""}}, "zelt-eu", "fk", "fs", "fc"},
      {"setting beats the environment", kFull,
       {{"endpoint", "zelt-eu"}, {"application_key", "k"}},
       {{"ZELT_APPLICATION_KEY", "ek"}}, "zelt-eu", "k", "fs", "fc"},
      {"endpoint from the environment picks the section", kFull, json::object(),
       {{"ZELT_ENDPOINT", "zelt-ca"}}, "zelt-ca", "cak", "", ""},
      {"keys before the first section do not count",
       std::string("application_key = top\n[zelt-eu]\nconsumer_key = fc\n"),
       {{"endpoint", "zelt-eu"}}, {}, "zelt-eu", "", "", "fc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one directory, so the file of the previous row has to go. Removing a file
    // that does not exist is no error.
    fs::remove(UserFile());
    if (c.user_file) Write(UserFile(), *c.user_file);
    for (const auto& [name, value] : c.env) setenv(name.c_str(), value.c_str(), 1);
    base::Result<Config> config = Read(c.settings);
    // Unset before the assertions, so that no variable of this row reaches the next one.
    for (const auto& [name, value] : c.env) unsetenv(name.c_str());
    ASSERT_TRUE(config.ok()) << config.status().message();
    EXPECT_EQ(config->Endpoint, c.endpoint);
    EXPECT_EQ(config->ApplicationKey, c.key);
    EXPECT_EQ(config->ApplicationSecret, c.secret);
    EXPECT_EQ(config->ConsumerKey, c.consumer);
    // Reading only fills in the fields; building the client is left to LoadAndValidate.
    EXPECT_EQ(config->ZELTClient, nullptr);
  }
}

TEST_F(ConfigSourcesTest, UserFileErrors) {
  const json all_settings = {{"endpoint", "zelt-eu"},
                             {"application_key", "k"},
                             {"application_secret", "s"},
                             {"consumer_key", "c"}};
  // A file without the endpoint's section fails even when every credential
  // is given as a setting; section names are case-sensitive.
  for (const std::string text : {"[zelt-ca]\napplication_key = k\n", "[ZELT-EU]\n", ""}) {
    SCOPED_TRACE(text);
    Write(UserFile(), text);
    EXPECT_EQ(Read(all_settings).status().message(), "section 'zelt-eu' does not exist");
  }

  // A file that does not parse fails with the reader's own error.
  Write(UserFile(), "[zelt-eu\napplication_key = k\n");
  // The expected text is taken from the reader itself, so a new wording there does not break this
  // test. The assertion after it makes sure that the unclosed section header really is a parse
  // error.
  base::Status expected = apiclient::IniFile::Load(UserFile()).status();
  ASSERT_FALSE(expected.ok());
  EXPECT_EQ(Read(all_settings).status().message(), expected.message());

  // So does a path that exists but cannot be read as a file.
  fs::remove(UserFile());
  fs::create_directory(UserFile());
  EXPECT_FALSE(Read(all_settings).ok());
}

// The copy into a std::map sorts the entries by name, which gives the literal a fixed order
// whatever order the table has. The refusal message is compared with it in full.
std::string EndpointsLiteral() {
  return base::StringMapLiteral(
      std::map<std::string, std::string>(apiclient::Endpoints.begin(), apiclient::Endpoints.end()));
}

TEST_F(ConfigSourcesTest, OnlyTheThreeZeltEndpoints) {
  // The count makes a newly added endpoint fail here, so that someone decides whether the provider
  // should accept it. The refusal message lists the whole table, not just the three accepted
  // names.
  ASSERT_EQ(apiclient::Endpoints.size(), 8u);
  const std::string literal = EndpointsLiteral();
  for (const auto& [name, url] : apiclient::Endpoints) {
    EXPECT_NE(literal.find(base::Quote(name) + ":" + base::Quote(url)), std::string::npos);
  }
  // With a start position of 0, rfind can match only at the beginning, so this tests the prefix.
  EXPECT_EQ(literal.rfind("map[string]string{", 0), 0u);

  // Besides other names there are near misses: a letter too many, upper case, an empty name, and
  // the URL of an accepted endpoint instead of its name.
  const std::vector<std::string> refused = {"tarnel-eu",  "tarnel-ca", "mivora-eu", "mivora-ca",
                                            "pellic-ca",  "zelt-euu",  "ZELT-EU",   "",
                                            apiclient::Endpoints.at("zelt-eu")};
  for (const std::string& endpoint : refused) {
    Config config;
    config.Endpoint = endpoint;
    // Key and secret are filled in, so the endpoint is the only thing left to refuse.
    config.ApplicationKey = "k";
    config.ApplicationSecret = "s";
    EXPECT_EQ(config.LoadAndValidate().message(),
              endpoint + " must be one of " + literal + " endpoints\n");
    EXPECT_EQ(config.ZELTClient, nullptr);
  }
  // The accepted ones go on to build the client, which here lacks its key.
  for (const std::string endpoint : {"zelt-eu", "zelt-ca", "zelt-us"}) {
    Config config;
    config.Endpoint = endpoint;
    EXPECT_EQ(config.LoadAndValidate().message(),
              "Error getting zelt client: " + base::Quote(kMissingKey) + "\n");
  }
}

TEST_F(ConfigSourcesTest, ClientLooksInItsOwnSourcesWhenTheSettingsAreEmpty) {
  framework::Fixture f(Provider());
  // Nothing anywhere: the client's own missing-key error.
  auto r = f.Configure({{"endpoint", "zelt-eu"}});
  EXPECT_EQ(r.error(), "Error getting zelt client: " + base::Quote(kMissingKey) + "\n");

  // A key in the client's files (later files win), none in "~/.zelt.conf":
  // the client finds the key and stops at the missing secret.
  Write(EtcFile(), "[zelt-eu]\napplication_key = etc\napplication_secret =\n");
  // The secret is empty in the first file and absent from this one. An empty value counts as
  // missing, so the error moves on from the key to the secret.
  Write(WorkFile(), "[zelt-eu]\napplication_key = work\n");
  r = f.Configure({{"endpoint", "zelt-eu"}});
  EXPECT_EQ(r.error(), "Error getting zelt client: " + base::Quote(kMissingSecret) + "\n");
}

// Covers an empty any, one of another type, and one of the right type that holds a null pointer.
// The last passes a type check, so it needs a null check of its own.
TEST_F(ConfigSourcesTest, MetaWithoutConfigIsAnError) {
  EXPECT_FALSE(ConfigFromMeta(std::any()).ok());
  EXPECT_FALSE(ConfigFromMeta(std::any(42)).ok());
  EXPECT_FALSE(ConfigFromMeta(std::any(std::shared_ptr<const Config>())).ok());
}

// The credential check against the simulated API, reached through its HTTPS
// proxy mode under the real host name of the endpoint.
class CredentialCheckTest : public ConfigSourcesTest {
 protected:
  // The base SetUp has to come first, because it unsets the proxy and certificate variables that
  // are set here.
  void SetUp() override {
    ConfigSourcesTest::SetUp();
    sim_ = zeltsim::testing::SimProcess::Start(zeltsim::testing::BaseFixtures());
    ASSERT_NE(sim_, nullptr);
    setenv("HTTPS_PROXY", sim_->url().c_str(), 1);
    // The simulator answers under the endpoint's real host name, so the client must accept
    // certificates from the simulator's own authority.
    setenv("SSL_CERT_FILE", sim_->ca_path().c_str(), 1);
  }
  void TearDown() override {
    sim_.reset();
    ConfigSourcesTest::TearDown();
  }

  std::unique_ptr<zeltsim::testing::SimProcess> sim_;
  const zeltsim::testing::Credentials creds_ = zeltsim::testing::BaseCredentials();
};

TEST_F(CredentialCheckTest, SucceedsAndHandsOutTheConfig) {
  framework::Fixture f(Provider());
  auto r = f.Configure({{"endpoint", "zelt-eu"},
                        {"application_key", creds_.application_key},
                        {"application_secret", creds_.application_secret},
                        {"consumer_key", creds_.consumer_key}});
  ASSERT_TRUE(r.ok()) << r.error();
  auto config = ConfigFromMeta(f.engine().meta());
  ASSERT_TRUE(config.ok()) << config.status().message();
  EXPECT_EQ((*config)->Endpoint, "zelt-eu");
  EXPECT_EQ((*config)->ConsumerKey, creds_.consumer_key);
  ASSERT_NE((*config)->ZELTClient, nullptr);
  // The client keeps the real URL from the table; only the proxy variable leads its requests to
  // the simulator.
  EXPECT_EQ((*config)->ZELTClient->RootURL(), apiclient::Endpoints.at("zelt-eu"));
  EXPECT_TRUE(f.Logged("[DEBUG] Logged in on ZELT API"));

  // The exchange went through the "ZELT" logging wrapper, without secrets.
  EXPECT_TRUE(f.Logged("[DEBUG] ZELT API Request Details:"));
  EXPECT_TRUE(f.Logged("/1.0/auth/currentCredential"));
  EXPECT_TRUE(f.Logged("[DEBUG] ZELT API Response Details:"));
  EXPECT_TRUE(f.Logged("X-Zelt-Signature: ***"));
  // Each logged line is searched, not just the header lines, since a body or an error text could
  // carry a secret as well.
  for (const std::string& line : f.logs()) {
    EXPECT_EQ(line.find(creds_.application_secret), std::string::npos) << line;
    EXPECT_EQ(line.find(creds_.consumer_key), std::string::npos) << line;
    EXPECT_EQ(line.find("X-Zelt-Signature: $1$"), std::string::npos) << line;
  }

  // Later calls reuse the proven client.
  json zones;
  EXPECT_TRUE((*config)->ZELTClient->Get("/domain/zone", &zones).ok());
}

TEST_F(CredentialCheckTest, CredentialsFromTheUserFileReachTheAPI) {
  Write(UserFile(), "[zelt-eu]\napplication_key = " + creds_.application_key +
                        "\napplication_secret = " + creds_.application_secret +
                        "\nconsumer_key = " + creds_.consumer_key + "\n");
  framework::Fixture f(Provider());
  // Only the endpoint is given here, so the check can pass only with the three values from the
  // file.
  auto r = f.Configure({{"endpoint", "zelt-eu"}});
  EXPECT_TRUE(r.ok()) << r.error();
}

TEST_F(CredentialCheckTest, RefusedCredentialIsReportedWithTheAPIError) {
  framework::Fixture f(Provider());
  auto r = f.Configure({{"endpoint", "zelt-eu"},
                        {"application_key", creds_.application_key},
                        {"application_secret", creds_.application_secret},
                        {"consumer_key", "unknown-consumer-key"}});
  // The message is quoted twice. The API error is Error 403: "Invalid credential", and quoting
  // that whole text again puts a backslash before each inner quote.
  const std::string api_error = "Error 403: " + base::Quote("Invalid credential");
  EXPECT_EQ(r.error(), "ZELT client seems to be misconfigured: " + base::Quote(api_error) + "\n");
  // A refused check leaves no config in the engine's meta, so later steps cannot pick up the
  // refused client.
  EXPECT_FALSE(ConfigFromMeta(f.engine().meta()).ok());
  EXPECT_FALSE(f.Logged("Logged in on ZELT API"));

  // A missing consumer key is no configuration error of its own: the API
  // refuses the check.
  r = f.Configure({{"endpoint", "zelt-eu"},
                   {"application_key", creds_.application_key},
                   {"application_secret", creds_.application_secret}});
  EXPECT_NE(r.error().find("ZELT client seems to be misconfigured: \"Error 403: "),
            std::string::npos)
      << r.error();
}

}  // namespace
}  // namespace zelt
