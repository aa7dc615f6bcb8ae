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
#include <string_view>
#include <tuple>
#include <vector>

#include "apiclient/record.h"
#include "base/status.h"

namespace apiclient {

class Client;

// One grant of a consumer key; a path ending in "/*" grants all below it.
struct AccessRule {
  std::string Method;
  std::string Path;

  static constexpr std::string_view kTypeName = "apiclient.AccessRule";
  static constexpr auto Fields() {
    return std::tuple(Field("Method", "method", &AccessRule::Method),
                      Field("Path", "path", &AccessRule::Path));
  }
};

// The API's answer to a consumer-key request.
struct CkValidationState {
  std::string ConsumerKey;
  std::string State;
  std::string ValidationURL;

  static constexpr std::string_view kTypeName = "apiclient.CkValidationState";
  static constexpr std::string_view kTextForm =
      "CK: {ConsumerKey:q}\nStatus: {State:q}\nValidation URL: {ValidationURL:q}\n";
  static constexpr auto Fields() {
    using R = CkValidationState;
    return std::tuple(Field("ConsumerKey", "consumerKey", &R::ConsumerKey),
                      Field("State", "state", &R::State),
                      Field("ValidationURL", "validationUrl", &R::ValidationURL));
  }
};

// Built by Client::NewCkRequest; fill it from one thread, then Do.
class CkRequest {
 public:
  std::vector<AccessRule> AccessRules;
  std::string Redirection;

  static constexpr std::string_view kTypeName = "apiclient.CkRequest";
  static constexpr auto Fields() {
    return std::tuple(Field("AccessRules", "accessRules", &CkRequest::AccessRules),
                      Field("Redirection", "redirection", &CkRequest::Redirection).OmitEmpty());
  }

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
  explicit CkRequest(Client* client) : client(client) {}
  Client* client;
};

}  // namespace apiclient

#endif  // ZELT_APICLIENT_CONSUMER_KEY_H_
