/*
 * Turns provider settings into an API client that has been proven to work, and hands it to the
 * callbacks. LoadUserConfigFile may replace the credentials; LoadAndValidate then checks the
 * endpoint, builds the client, fits its transport, User-Agent and retry policy, and makes one
 * authenticated GET. ZELTClient is assigned only once that GET succeeds, which is why
 * ConfigFromMeta takes a null one to mean not configured. Endpoint must be set before either
 * method runs, since it selects both the file's section and the API.
 */
#include "zelt/config.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <utility>

#include "apiclient/curl_transport.h"
#include "apiclient/ini.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/logging_transport.h"
#include "framework/state_waiter.h"
#include "zelt/current_credential.h"

namespace zelt {
namespace {

// Only the Zelt brand's own APIs; the other rows of the table are refused.
bool IsZeltEndpoint(const std::string& name) {
  auto it = apiclient::Endpoints.find(name);
  if (it == apiclient::Endpoints.end()) return false;
  for (const char* allowed : {"zelt-eu", "zelt-ca", "zelt-us"}) {
    // Rows are matched by value, not by name: another name mapped to the same value as one of the
    // three passes too.
    auto row = apiclient::Endpoints.find(allowed);
    if (row != apiclient::Endpoints.end() && row->second == it->second) return true;
  }
  return false;
}

std::shared_ptr<base::HttpTransport> NewDefaultTransport() {
  apiclient::CurlTransportOptions options;
  options.connect_timeout = std::chrono::seconds(30);
  options.tcp_keepalive = std::chrono::seconds(30);
  options.tls_handshake_timeout = std::chrono::seconds(10);
  options.expect_continue_timeout = std::chrono::seconds(1);
  return apiclient::NewCurlTransport(options);
}

constexpr std::string_view kUserConfigPath = "~/.zelt.conf";

// HOME, else the account database's home directory of this user.
base::Result<std::string> HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, so found must be checked as well. The
  // entry's strings live in buffer, hence the copy on return.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::string(found->pw_dir);
  }
  return base::Status::Error("HOME is empty and the account database has no home directory");
}

}  // namespace

base::Status Config::LoadUserConfigFile() {
  base::Result<std::string> home = HomeDirectory();
  if (!home.ok()) {
    return base::Status::Error(base::Format("Failed to expand config path %q: %s",
                                            {kUserConfigPath, home.status().message()}));
  }
  // substr(1) drops the tilde: a home of "/home/u" gives "/home/u/.zelt.conf".
  const std::string path = *home + std::string(kUserConfigPath.substr(1));
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  base::Result<apiclient::IniFile> file = apiclient::IniFile::Load(path);
  if (!file.ok()) return file.status();
  base::Result<apiclient::IniSection> section = file->GetSection(Endpoint);
  if (!section.ok()) return section.status();
  // From here all three are overwritten, whatever the settings had put in them.
  ApplicationKey = section->Key("application_key");
  ApplicationSecret = section->Key("application_secret");
  ConsumerKey = section->Key("consumer_key");
  return {};
}

const framework::LogMasks& ProviderLogMasks() {
  static const framework::LogMasks masks = {
      .headers = {"X-Zelt-Consumer", "X-Zelt-Signature"},
      .json_members = {"password", "metricsToken",
                       // Payment means: users paste debug logs into bug
                       // reports, and these name a person and their money.
                       // The names are common enough to be masked in every
                       // answer ("number" also hides the count of pending
                       // load-balancer changes).
                       "iban", "bic", "ownerName", "ownerAddress", "uniqueReference", "number"},
  };
  return masks;
}

std::string UserAgent(const std::string& host) {
  std::string agent = "terraform-provider-zelt/" ZELT_PROVIDER_VERSION;
  if (!host.empty()) agent += " " + host;
  std::string extra = std::getenv("TF_APPEND_USER_AGENT") ? std::getenv("TF_APPEND_USER_AGENT") : "";
  // For an all-blank value the search gives npos and this erases everything; the next line's npos
  // + 1 then wraps to 0 and erases nothing more. "  ci/7 " becomes "ci/7".
  extra.erase(0, extra.find_first_not_of(" \t\r\n"));
  extra.erase(extra.find_last_not_of(" \t\r\n") + 1);
  // A line break would let the variable add headers of its own.
  for (char& c : extra) {
    // Without the cast, bytes of UTF-8 text would be negative where char is signed, and would be
    // blanked as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (!extra.empty()) agent += " " + extra;
  return agent;
}

base::Result<std::shared_ptr<apiclient::Client>> ClientFromConfig(const Config& config) {
  return apiclient::NewClient(config.Endpoint, config.ApplicationKey, config.ApplicationSecret,
                              config.ConsumerKey);
}

base::Status Config::LoadAndValidate() {
  if (!IsZeltEndpoint(Endpoint)) {
    std::map<std::string, std::string> table(apiclient::Endpoints.begin(),
                                             apiclient::Endpoints.end());
    return base::Status::Error(Endpoint + " must be one of " + base::StringMapLiteral(table) +
                               " endpoints\n");
  }

  base::Result<std::shared_ptr<apiclient::Client>> client = ClientFromConfig(*this);
  if (!client.ok()) {
    return base::Status::Error(
        base::Format("Error getting zelt client: %q\n", {client.status().message()}));
  }
  apiclient::Client& c = **client;
  if (c.Client.Transport == nullptr) c.Client.Transport = NewDefaultTransport();
  // Wraps whichever transport is in place, so the default must be filled in first.
  c.Client.Transport = framework::NewLoggingTransport("ZELT", c.Client.Transport, ProviderLogMasks());
  c.UserAgent = UserAgent(Host);
  // The provider configures once per process, so this limiter paces all
  // of its requests.
  const std::shared_ptr<base::Clock> clock = framework::DefaultWaitClock();
  // Policy and limiter share one clock. A rate of 0 or less passes no limiter.
  c.Policy = std::make_shared<RetryPolicy>(
      RetrySettings{.max_retries = MaxRetries}, clock,
      MaxRequestsPerSecond > 0 ? std::make_shared<RateLimiter>(MaxRequestsPerSecond, clock) : nullptr);

  AuthCurrentCredential credential;
  // Sent after the set-up above, so this call already uses the wrapped transport and the policy.
  base::Status check = c.Get("/auth/currentCredential", &credential);
  if (!check.ok()) {
    return base::Status::Error(
        base::Format("ZELT client seems to be misconfigured: %q\n", {check.message()}));
  }

  framework::Log("[DEBUG] Logged in on ZELT API");
  // Moves the pointer, not the client. Every earlier return leaves ZELTClient as it was.
  ZELTClient = std::move(*client);
  return {};
}

base::Result<std::shared_ptr<const Config>> ConfigFromMeta(const std::any& meta) {
  // The pointer form of any_cast yields null for another type instead of throwing. The match is
  // exact: a std::shared_ptr<Config> without the const is rejected.
  const auto* config = std::any_cast<std::shared_ptr<const Config>>(&meta);
  if (config == nullptr || *config == nullptr || (*config)->ZELTClient == nullptr) {
    return base::Status::Error("the zelt provider is not configured");
  }
  return *config;
}

base::Result<apiclient::Client*> ClientOf(const std::any& meta) {
  base::Result<std::shared_ptr<const Config>> config = ConfigFromMeta(meta);
  if (!config.ok()) return config.status();
  // The pointer is borrowed: the local share ends on return and the Config held by meta keeps the
  // client alive, so callers must not keep it longer than that.
  return (*config)->ZELTClient.get();
}

}  // namespace zelt
