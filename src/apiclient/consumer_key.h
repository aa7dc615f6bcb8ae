// Asking the API for a new consumer key:
//
//   apiclient::CkRequest request = client->NewCkRequest();
//   request.AddRecursiveRules({"GET", "POST"}, "/domain");
//   apiclient::CkValidationState state;
//   base::Status s = request.Do(&state);  // the client now uses state.ConsumerKey
//   // the user validates the key at state.ValidationURL
#ifndef ZELT_APICLIENT_CONSUMER_KEY_H_
#define ZELT_APICLIENT_CONSUMER_KEY_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/status.h"

namespace apiclient {

class Client;

// One grant of a consumer key; a path ending in "/*" grants all below it.
struct AccessRule {
  std::string Method;  // "method"
  std::string Path;    // "path"
};
nlohmann::ordered_json ToJson(const AccessRule& rule);
base::Status FromJson(const nlohmann::json& in, AccessRule* rule);

// The API's answer to a consumer-key request.
struct CkValidationState {
  std::string ConsumerKey;    // "consumerKey"
  std::string State;          // "state"
  std::string ValidationURL;  // "validationUrl"

  // "CK: \"...\"\nStatus: \"...\"\nValidation URL: \"...\"\n"
  std::string String() const;
};
nlohmann::ordered_json ToJson(const CkValidationState& state);
base::Status FromJson(const nlohmann::json& in, CkValidationState* state);

// Built by Client::NewCkRequest; fill it from one thread, then Do.
class CkRequest {
 public:
  std::vector<AccessRule> AccessRules;  // "accessRules", always sent
  std::string Redirection;              // "redirection", left out when empty

  void AddRule(std::string method, std::string path);
  // One rule per method, in order, all for `path`.
  void AddRules(const std::vector<std::string>& methods, const std::string& path);
  // `path` itself (trailing "/" removed, unless nothing remains) and "/*"
  // below it.
  void AddRecursiveRules(const std::vector<std::string>& methods, const std::string& path);

  // Submits the request (unsigned POST of "/auth/credential"). On success the
  // client adopts the new consumer key; `state` is filled as far as the
  // answer went either way. Must not run while the client's other calls are
  // being prepared.
  base::Status Do(CkValidationState* state);

 private:
  friend class Client;
  friend nlohmann::ordered_json ToJson(const CkRequest& request);
  explicit CkRequest(Client* client) : client(client) {}
  Client* client;
};
nlohmann::ordered_json ToJson(const CkRequest& request);

}  // namespace apiclient

#endif  // ZELT_APICLIENT_CONSUMER_KEY_H_
