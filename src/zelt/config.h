// Config: the provider value. The configure callback (provider.h) fills it
// from the provider settings, their environment variables and "~/.zelt.conf",
// then LoadAndValidate builds and proves the API client. After that it is
// never changed and is shared, read-only, by every callback.
//
// Callbacks receive it as `meta`: a std::any holding a
// std::shared_ptr<const zelt::Config>. Reach it with ConfigFromMeta, or its
// client with ClientOf:
//
//   base::Status ReadFoo(framework::ResourceData& d, const std::any& meta) {
//     auto client = zelt::ClientOf(meta);
//     if (!client.ok()) return client.status();
//     ...
#ifndef ZELT_ZELT_CONFIG_H_
#define ZELT_ZELT_CONFIG_H_

#include <any>
#include <memory>
#include <string>

#include "apiclient/zelt.h"
#include "base/status.h"
#include "framework/logging_transport.h"
#include "zelt/call_policy.h"

namespace zelt {

struct Config {
  std::string Endpoint;  // endpoint name, e.g. "zelt-eu"
  std::string ApplicationKey;
  std::string ApplicationSecret;
  std::string ConsumerKey;
  // Tries after the first for answers retrying cannot hurt (call_policy.h).
  int MaxRetries = kDefaultMaxRetries;
  // Client-side pace of all the process's requests; 0: none.
  int MaxRequestsPerSecond = 0;
  // "Terraform/1.15.0", as the host names itself; empty when unknown.
  std::string Host;
  // Set only when LoadAndValidate succeeds; safe for concurrent calls.
  std::shared_ptr<apiclient::Client> ZELTClient;

  // When the user's "~/.zelt.conf" exists (HOME, else the account
  // database's home directory), takes the three credentials from its section
  // named after Endpoint; a missing section or an unreadable file is an
  // error. Without the file nothing changes.
  base::Status LoadUserConfigFile();

  // Allows only the three Zelt endpoints, builds the client (ClientFromConfig),
  // gives it a logging libcurl transport, the retry policy and the
  // User-Agent, and proves the credentials with a signed GET of
  // "/auth/currentCredential".
  base::Status LoadAndValidate();
};

// NewClient with the four fields, in order; its result unchanged.
base::Result<std::shared_ptr<apiclient::Client>> ClientFromConfig(const Config& config);

// "terraform-provider-zelt/VERSION", then `host` when known, then
// TF_APPEND_USER_AGENT when set, blank-separated.
std::string UserAgent(const std::string& host);

// What the provider's API log hides: the credentials the client sends and
// the secrets API bodies carry.
const framework::LogMasks& ProviderLogMasks();

// The Config inside a provider value; fails when the provider has not been
// configured.
base::Result<std::shared_ptr<const Config>> ConfigFromMeta(const std::any& meta);

// The API client of a provider value (ConfigFromMeta, then its ZELTClient);
// fails likewise.
base::Result<apiclient::Client*> ClientOf(const std::any& meta);

}  // namespace zelt

#endif  // ZELT_ZELT_CONFIG_H_
