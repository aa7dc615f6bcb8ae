/*
 * Checks how NewClient settles the endpoint, both application credentials and the consumer key
 * from its arguments, the environment and three configuration files, and which files and home
 * directory apply by default. The table test runs on a fixture that points the library at a fresh
 * temporary directory; each row lays out files and variables, builds a client, then compares
 * either the error text or the client's fields. The file list, the environment and the working
 * directory belong to the whole process, so whatever a test changes has to be put back before the
 * next one. The last two tests do without the fixture and call the lookup functions directly.
 */
#include "apiclient/configuration.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "apiclient/zelt.h"
#include "test_server.h"

namespace apiclient {
namespace {

using testing::ScopedEnv;

// SetUp overrides these four, so that values from the shell running the tests can't leak into a
// row. A variable used in the table has to be listed here too.
constexpr const char* kVariables[] = {"ZELT_ENDPOINT", "ZELT_APPLICATION_KEY",
                                      "ZELT_APPLICATION_SECRET", "ZELT_CONSUMER_KEY"};

// Three configuration files in a temporary directory: "etc.conf" and
// "home.conf" by absolute path, and "./zelt.conf" relative to the working
// directory, which the fixture moves there.
class ClientConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/zelt-cfg-XXXXXX";
    dir_ = mkdtemp(pattern);
    // Has to be read before the next line changes it, since TearDown returns to it.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    for (const char* name : kVariables) env_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    // The list runs from weakest to strongest: a key in a later file replaces the same key from an
    // earlier one.
    SetConfigurationFilesForTesting({dir_ + "/etc.conf", dir_ + "/home.conf", "./zelt.conf"});
  }
  void TearDown() override {
    // An empty list brings back the standard files, which StandardFilesAndHome expects when it
    // runs in the same process.
    SetConfigurationFilesForTesting({});
    // Leave the directory before deleting it, or the process would be left in a working directory
    // that no longer exists.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }
  void SetEnv(const char* name, const char* value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, value));
  }

  std::string dir_;
  std::filesystem::path old_cwd_;
  // Used as a stack: rows push their guards on top of the four from SetUp and pop them again from
  // the back.
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

struct Expected {
  std::string error;  // empty: success with the fields below
  // The defaults let an error row give its message alone, as {kMissingKey} does.
  std::string app_key = {}, app_secret = {}, consumer_key = {}, root_url = {};
};

struct Case {
  const char* name;
  // A file not named here doesn't exist while the row runs, which differs from an empty one.
  std::map<std::string, std::string> files;  // etc.conf, home.conf, zelt.conf
  std::map<std::string, std::string> env;
  // The test indexes 0 to 3 unchecked, so a row must give four strings. An empty string counts as
  // not given and lets the weaker sources decide.
  std::vector<std::string> args;  // endpoint, key, secret, consumer key
  Expected expected;
};

constexpr const char* kMissingKey =
    "missing application key, please check your configuration or consult the documentation to "
    "create one";
constexpr const char* kMissingSecret =
    "missing application secret, please check your configuration or consult the documentation "
    "to create one";

TEST_F(ClientConfiguration, Precedence) {
  const std::string all_three = "[zelt-eu]\napplication_key = k-%s\napplication_secret = s-%s\n"
                                "consumer_key = c-%s\n";
  auto in = [&](const std::string& origin) {
    std::string text = all_three;
    // Ends when no "%s" is left, so origin must not contain one. in("cwd") yields k-cwd, s-cwd and
    // c-cwd: each value names the file it came from.
    for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, origin);
    return text;
  };
  // Rows that name no endpoint expect the eu URL, the default. Empty values differ by source: an
  // empty variable is passed over, while an empty key in zelt.conf hides k-etc and ends in the
  // missing key error. In the broken file row, s-home precedes the bad line and is kept, but
  // zelt.conf is never reached, so the consumer key is empty rather than c-cwd.
  const Case cases[] = {
      {"ca with empty consumer key", {}, {}, {"zelt-ca", "k", "s", ""},
       {"", "k", "s", "", "https://ca.api.zelt.com/1.0"}},
      {"url endpoint, section named after the url",
       {{"zelt.conf", "[http://127.0.0.1:1/1.0]\napplication_key = uk\napplication_secret = us\n"}},
       {}, {"http://127.0.0.1:1/1.0", "", "", ""},
       {"", "uk", "us", "", "http://127.0.0.1:1/1.0"}},
      {"unknown endpoint", {}, {}, {"nowhere", "k", "s", ""},
       {"unknown endpoint 'nowhere', consider checking 'Endpoints' list of using an URL"}},
      {"nothing at all", {}, {}, {"", "", "", ""}, {kMissingKey}},
      {"both missing reports the key", {}, {}, {"zelt-eu", "", "", ""}, {kMissingKey}},
      {"secret missing", {}, {}, {"zelt-eu", "k", "", ""}, {kMissingSecret}},
      {"cwd file beats etc file",
       {{"etc.conf", in("etc")}, {"zelt.conf", in("cwd")}}, {}, {"", "", "", ""},
       {"", "k-cwd", "s-cwd", "c-cwd", "https://eu.api.zelt.com/1.0"}},
      {"home file beats etc file, key by key",
       {{"etc.conf", in("etc")}, {"home.conf", "[zelt-eu]\napplication_secret = s-home\n"}}, {},
       {"", "", "", ""}, {"", "k-etc", "s-home", "c-etc", "https://eu.api.zelt.com/1.0"}},
      {"environment beats files", {{"zelt.conf", in("cwd")}},
       {{"ZELT_APPLICATION_KEY", "k-env"}, {"ZELT_CONSUMER_KEY", "c-env"}}, {"", "", "", ""},
       {"", "k-env", "s-cwd", "c-env", "https://eu.api.zelt.com/1.0"}},
      {"empty environment counts as unset", {{"zelt.conf", in("cwd")}},
       {{"ZELT_APPLICATION_KEY", ""}}, {"", "", "", ""},
       {"", "k-cwd", "s-cwd", "c-cwd", "https://eu.api.zelt.com/1.0"}},
      {"arguments beat everything", {{"zelt.conf", in("cwd")}},
       {{"ZELT_APPLICATION_KEY", "k-env"}}, {"zelt-eu", "k-arg", "s-arg", "c-arg"},
       {"", "k-arg", "s-arg", "c-arg", "https://eu.api.zelt.com/1.0"}},
      {"empty value in a later file does not fall through",
       {{"etc.conf", in("etc")}, {"zelt.conf", "[zelt-eu]\napplication_key =\n"}}, {},
       {"", "", "", ""}, {kMissingKey}},
      {"endpoint from the default section",
       {{"etc.conf", "[default]\nendpoint = zelt-us\n[zelt-us]\napplication_key = k\n"
                     "application_secret = s\n"}},
       {}, {"", "", "", ""}, {"", "k", "s", "", "https://api.us.zelt.com/1.0"}},
      {"endpoint before any header is not the default section",
       {{"etc.conf", "endpoint = zelt-ca\n[zelt-eu]\napplication_key = k\napplication_secret = s\n"}},
       {}, {"", "", "", ""}, {"", "k", "s", "", "https://eu.api.zelt.com/1.0"}},
      {"ZELT_ENDPOINT beats the file", {{"etc.conf", "[default]\nendpoint = zelt-us\n"}},
       {{"ZELT_ENDPOINT", "zelt-ca"}}, {"", "k", "s", ""},
       {"", "k", "s", "", "https://ca.api.zelt.com/1.0"}},
      {"a broken file keeps what came before and stops later files",
       {{"etc.conf", "[zelt-eu]\napplication_key = k-etc\n"},
        {"home.conf", "[zelt-eu]\napplication_secret = s-home\nbroken line\n"},
        {"zelt.conf", in("cwd")}},
       {}, {"", "", "", ""}, {"", "k-etc", "s-home", "", "https://eu.api.zelt.com/1.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of the previous row would otherwise still take part. Removing one that doesn't exist
    // is not an error.
    for (const char* file : {"etc.conf", "home.conf", "zelt.conf"}) {
      std::filesystem::remove(dir_ + "/" + file);
    }
    for (const auto& [file, text] : c.files) Write(file, text);
    // Normally 4 here, the guards from SetUp. A row with two variables grows the stack to 6, and
    // the loop at the end pops it back to 4.
    const size_t env_mark = env_.size();
    for (const auto& [name, value] : c.env) SetEnv(name.c_str(), value.c_str());

    base::Result<std::shared_ptr<Client>> client = NewClient(c.args[0], c.args[1], c.args[2], c.args[3]);
    if (!c.expected.error.empty()) {
      EXPECT_EQ(client.status().message(), c.expected.error);
    } else {
      // Stops the test on failure, because the checks below dereference the client.
      ASSERT_TRUE(client.ok()) << client.status().message();
      EXPECT_EQ((*client)->AppKey, c.expected.app_key);
      EXPECT_EQ((*client)->AppSecret, c.expected.app_secret);
      EXPECT_EQ((*client)->ConsumerKey, c.expected.consumer_key);
      EXPECT_EQ((*client)->RootURL(), c.expected.root_url);
      // The same for each successful row: neither files nor variables in the table affect these
      // three.
      EXPECT_EQ((*client)->Timeout, std::chrono::seconds(180));
      EXPECT_EQ((*client)->Logger, nullptr);
      EXPECT_EQ((*client)->Client.Transport, nullptr);
    }
    while (env_.size() > env_mark) env_.pop_back();
  }
}

TEST(ConfigurationSources, StandardFilesAndHome) {
  passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  {
    // The account database comes first; HOME is only a fallback.
    ScopedEnv home("HOME", "/somewhere/else");
    EXPECT_EQ(CurrentUserHome(), entry->pw_dir);
  }
  // Weakest first, with the home directory again taken from the account database.
  EXPECT_EQ(ConfigurationFiles(),
            (std::vector<std::string>{"/etc/zelt.conf", std::string(entry->pw_dir) + "/.zelt.conf",
                                      "./zelt.conf"}));
}

TEST(ConfigurationSources, MissingFileIsSkipped) {
  IniFile config;
  AppendConfigurationFile(&config, "/nonexistent/zelt.conf");
  EXPECT_FALSE(config.HasSection("zelt-eu"));
  // Without the fixture the variable has to be cleared here, as a value in the environment would
  // win over the fallback.
  ScopedEnv key("ZELT_CONSUMER_KEY", nullptr);
  EXPECT_EQ(GetConfigValue(config, "zelt-eu", "consumer_key", "fallback"), "fallback");
}

}  // namespace
}  // namespace apiclient
