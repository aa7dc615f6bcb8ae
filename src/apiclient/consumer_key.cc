/*
 * Builds a request for a consumer key and sends it through the client that made it. Rules gather
 * in AccessRules, in the order added, until Do posts them. The request holds a plain pointer to
 * its client, which must outlive it.
 */
#include "apiclient/consumer_key.h"

#include "apiclient/json.h"
#include "apiclient/zelt.h"
#include "base/text.h"

namespace apiclient {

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
  // After a failed call the client keeps the key it had.
  if (status.ok()) client->ConsumerKey = state->ConsumerKey;
  return status;
}

}  // namespace apiclient
