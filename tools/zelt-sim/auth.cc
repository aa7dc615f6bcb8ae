// "/auth/...": the API clock, the current credential and consumer-key
// requests, plus the checks every other call goes through.
#include "zelt-sim/auth.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/faults.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

// Declared here so that the table can name them.
ApiHandler GetAuthTime, GetCurrentCredential, PostCredential;

// The first and last entries are the calls IsUnsignedCall names. A path changed here must change
// there and in CheckAuthentication too, or the call starts to need a signature.
constexpr ApiRoute kRoutes[] = {
    {"GET", "/auth/time", GetAuthTime},
    {"GET", "/auth/currentCredential", GetCurrentCredential},
    {"POST", "/auth/credential", PostCredential},
};

// Null when the header names no known application: CheckAuthentication then refuses the call,
// while GetAuthTime falls back to the plain host clock. The pointer leads into world.applications,
// so it is good only while that entry stays.
const Application* FindApplication(const SimRequest& req, const World& world) {
  auto it = world.applications.find(req.Header("X-Zelt-Application"));
  return it == world.applications.end() ? nullptr : &it->second;
}

// CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must be found equal
// first. Its running time does not depend on where the bytes differ.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Both method and path must match exactly, so a POST on /auth/time is not exempt.
bool IsUnsignedCall(const std::string& method, const std::string& path) {
  return (method == "GET" && path == "/auth/time") ||
         (method == "POST" && path == "/auth/credential");
}

std::string ExpectedSignature(const std::string& secret, const std::string& consumer_key,
                              const std::string& method, const std::string& url,
                              const std::string& body, const std::string& timestamp) {
  // The separators stay even around an empty part: secret s, consumer key c, GET, URL u, no body
  // and timestamp 10 hash the text s+c+GET+u++10.
  return "$1$" +
         Sha1Hex(secret + "+" + consumer_key + "+" + method + "+" + url + "+" + body + "+" +
                 timestamp);
}

bool RuleGrants(const std::string& rule_path, const std::string& path) {
  if (rule_path.size() >= 2 && rule_path.compare(rule_path.size() - 2, 2, "/*") == 0) {
    std::string prefix = rule_path.substr(0, rule_path.size() - 1);  // keeps the "/"
    return path.compare(0, prefix.size(), prefix) == 0;
  }
  return GlobMatch(rule_path, path);
}

// Refusals come in a fixed order: application, required headers, consumer key, timestamp,
// signature, credential state, access rules. The state and the rules are thus reported only to a
// caller whose signature matched.
std::optional<SimResponse> CheckAuthentication(const SimRequest& req, const World& world) {
  // The API clock is public; every other call needs a known application.
  if (req.method == "GET" && req.path == "/auth/time") return std::nullopt;
  const Application* app = FindApplication(req, world);
  if (app == nullptr) return ErrorReply(403, "Invalid application key");
  if (IsUnsignedCall(req.method, req.path)) return std::nullopt;

  if (!req.HasHeader("X-Zelt-Timestamp") || !req.HasHeader("X-Zelt-Consumer") ||
      !req.HasHeader("X-Zelt-Signature")) {
    return ErrorReply(401, "You must login first: X-Zelt-Timestamp, X-Zelt-Consumer and "
                           "X-Zelt-Signature are required");
  }
  const std::string consumer_key = req.Header("X-Zelt-Consumer");
  auto cred = world.credentials.find(consumer_key);
  // A consumer key issued to another application gets the same answer as an unknown one.
  if (cred == world.credentials.end() || cred->second.application_key != app->key) {
    return ErrorReply(403, "Invalid credential");
  }
  int64_t timestamp = 0;
  const std::string timestamp_text = req.Header("X-Zelt-Timestamp");
  if (!ParseId(timestamp_text, &timestamp)) return ErrorReply(400, "Invalid timestamp");
  // The same sum as GetAuthTime returns, so a client that reads the clock first follows its
  // application's offset. With host time 1000, offset 60 and window 30, timestamps 1030 to 1090
  // pass, both ends included.
  int64_t api_now = HostNow() + app->clock_offset_seconds;
  if (std::llabs(timestamp - api_now) > world.settings.timestamp_window_seconds) {
    return ErrorReply(400, "Query timestamp is too far from the API time (" +
                               std::to_string(api_now) + ")");
  }
  // Hashes the timestamp as the client wrote it, not the parsed number, because that text is what
  // the client signed.
  std::string expected = ExpectedSignature(app->secret, consumer_key, req.method,
                                           req.origin + req.target, req.body, timestamp_text);
  if (!ConstantTimeEquals(expected, req.Header("X-Zelt-Signature"))) {
    return ErrorReply(400, "Invalid signature");
  }
  if (cred->second.state != "validated") {
    return ErrorReply(403, "This credential is not valid (state: " + cred->second.state + ")");
  }
  // One matching rule is enough; a credential with an empty rule list is refused every signed call
  // that gets this far.
  for (const Json& rule : cred->second.rules) {
    if (rule.value("method", "") == req.method && RuleGrants(rule.value("path", ""), req.path)) {
      return std::nullopt;
    }
  }
  return ErrorReply(403, "This call has not been granted");
}

namespace {

SimResponse GetAuthTime(World& world, SimRequest& req) {
  // CheckAuthentication lets this call through before it looks at the application, so app can be
  // null here.
  const Application* app = FindApplication(req, world);
  return JsonReply(HostNow() + (app ? app->clock_offset_seconds : 0));
}

SimResponse GetCurrentCredential(World& world, SimRequest& req) {
  // at() throws on a missing key, so this handler relies on CheckAuthentication having found the
  // credential first.
  const Credential& cred = world.credentials.at(req.Header("X-Zelt-Consumer"));
  const Application& app = world.applications.at(cred.application_key);
  return JsonReply(Json{{"zeltSupport", false},
                        {"status", cred.state},
                        {"applicationId", app.id},
                        {"credentialId", cred.id},
                        {"rules", cred.rules},
                        {"expiration", Rfc3339(cred.creation + 365 * 86400)},
                        {"lastUse", Rfc3339(HostNow())},
                        {"creation", Rfc3339(cred.creation)}});
}

// The access rules a consumer-key request asks for, checked.
Json ReadAccessRules(BodyReader& in) {
  static const std::vector<std::string> kMethods = {"GET", "POST", "PUT", "DELETE"};
  Json rules = Json::array();
  // ok() is tested first so that the document is looked into only when reading it raised no error.
  if (in.ok() && !(in.document().contains("accessRules") &&
                   in.document()["accessRules"].is_array())) {
    in.Fail("Missing parameter accessRules (a list of {method, path})");
  }
  if (!in.ok()) return rules;
  // The first bad rule ends the loop and leaves a partial list, so PostCredential tests in.ok()
  // before it uses the result.
  for (const Json& rule : in.document()["accessRules"]) {
    if (!rule.is_object() || !rule.contains("method") || !rule["method"].is_string() ||
        !rule.contains("path") || !rule["path"].is_string()) {
      in.Fail("Invalid access rule: each needs a method and a path");
      break;
    }
    std::string method = rule["method"].get<std::string>();
    std::string path = rule["path"].get<std::string>();
    if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) {
      in.Fail("Invalid access rule method: " + method);
      break;
    }
    if (path.empty() || path.front() != '/') {
      in.Fail("Invalid access rule path: " + path);
      break;
    }
    rules.push_back(Json{{"method", method}, {"path", path}});
  }
  return rules;
}

SimResponse PostCredential(World& world, SimRequest& req) {
  BodyReader in(req.body);
  Json rules = ReadAccessRules(in);
  in.String("redirection");
  if (!in.ok()) return in.error();

  Credential cred;
  cred.consumer_key = RandomAlnum(32);
  cred.application_key = req.Header("X-Zelt-Application");
  // CheckAuthentication refuses signed calls made with this key as long as the state is anything
  // but validated.
  cred.state = world.settings.auto_validate_credentials ? "validated" : "pendingValidation";
  cred.rules = std::move(rules);
  cred.id = world.NextId();
  cred.creation = HostNow();
  // Built before cred is moved into the map, since the move may leave its strings empty.
  Json answer = {{"consumerKey", cred.consumer_key},
                 {"state", cred.state},
                 {"validationUrl", "https://www.zelt.com/auth/?credentialToken=" + RandomAlnum(48)}};
  world.credentials[cred.consumer_key] = std::move(cred);
  return JsonReply(answer);
}

}  // namespace

std::span<const ApiRoute> AuthRoutes() { return kRoutes; }

}  // namespace zeltsim
