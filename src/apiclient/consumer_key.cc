#include "apiclient/consumer_key.h"

#include "apiclient/json.h"
#include "apiclient/zelt.h"
#include "base/text.h"

namespace apiclient {

nlohmann::ordered_json ToJson(const AccessRule& rule) {
  return json::ObjectWriter().Always("method", rule.Method).Always("path", rule.Path).Done();
}

base::Status FromJson(const nlohmann::json& in, AccessRule* rule) {
  return json::ObjectReader(in, "AccessRule")
      .Read("method", &rule->Method)
      .Read("path", &rule->Path)
      .status();
}

std::string CkValidationState::String() const {
  return base::Format("CK: %q\nStatus: %q\nValidation URL: %q\n",
                      {ConsumerKey, State, ValidationURL});
}

nlohmann::ordered_json ToJson(const CkValidationState& state) {
  return json::ObjectWriter()
      .Always("consumerKey", state.ConsumerKey)
      .Always("state", state.State)
      .Always("validationUrl", state.ValidationURL)
      .Done();
}

base::Status FromJson(const nlohmann::json& in, CkValidationState* state) {
  return json::ObjectReader(in, "CkValidationState")
      .Read("consumerKey", &state->ConsumerKey)
      .Read("state", &state->State)
      .Read("validationUrl", &state->ValidationURL)
      .status();
}

nlohmann::ordered_json ToJson(const CkRequest& request) {
  return json::ObjectWriter()
      .Always("accessRules", request.AccessRules)
      .OmitEmpty("redirection", request.Redirection)
      .Done();
}

CkRequest Client::NewCkRequest() { return CkRequest(this); }

CkRequest Client::NewCkRequestWithRedirection(std::string redirection) {
  CkRequest request(this);
  request.Redirection = std::move(redirection);
  return request;
}

void CkRequest::AddRule(std::string method, std::string path) {
  AccessRules.push_back(AccessRule{std::move(method), std::move(path)});
}

void CkRequest::AddRules(const std::vector<std::string>& methods, const std::string& path) {
  for (const std::string& method : methods) AddRule(method, path);
}

void CkRequest::AddRecursiveRules(const std::vector<std::string>& methods,
                                  const std::string& path) {
  std::string base = path;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!base.empty()) AddRules(methods, base);
  AddRules(methods, base + "/*");
}

base::Status CkRequest::Do(CkValidationState* state) {
  *state = CkValidationState{};
  const CkRequest* body = this;
  base::Status status = client->PostUnAuth("/auth/credential", body, state);
  if (status.ok()) client->ConsumerKey = state->ConsumerKey;
  return status;
}

}  // namespace apiclient
