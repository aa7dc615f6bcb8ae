// Authentication of API calls. Every call names a known application key;
// signed calls also carry a timestamp close to the API clock, a validated
// consumer key that grants the call, and the signature
//   "$1$" + hex(SHA-1(secret "+" consumerKey "+" METHOD "+" URL "+" BODY "+" TIMESTAMP))
// over the full URL the client addressed.
#ifndef ZELTSIM_AUTH_H_
#define ZELTSIM_AUTH_H_

#include <optional>
#include <string>

#include "zelt-sim/request.h"
#include "zelt-sim/world.h"

namespace zeltsim {

// The calls the API serves without a signature.
bool IsUnsignedCall(const std::string& method, const std::string& path);

// The refusal to answer, or nothing when the request may proceed.
// The caller holds world.mu.
std::optional<SimResponse> CheckAuthentication(const SimRequest& req, const World& world);

// The signature a client must send; exposed for tests and tooling.
std::string ExpectedSignature(const std::string& secret, const std::string& consumer_key,
                              const std::string& method, const std::string& url,
                              const std::string& body, const std::string& timestamp);

// Whether an access rule path ("/me", "/me/*", "/*") grants `path`.
bool RuleGrants(const std::string& rule_path, const std::string& path);

}  // namespace zeltsim

#endif  // ZELTSIM_AUTH_H_
