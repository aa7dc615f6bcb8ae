/*
 * Checks how a consumer key request is built, serialized and sent. The first test needs no server:
 * it compares rule lists and the JSON and text forms. The second sends a request to a local test
 * server and follows the new key from the reply into both the caller's state and the client that
 * created the request, then repeats it with a refusal.
 */
#include "apiclient/consumer_key.h"

#include <gtest/gtest.h>

#include "apiclient/zelt.h"
#include "test_server.h"

namespace apiclient {
namespace {

using testing::ReceivedRequest;
using testing::Reply;
using testing::TestServer;

// Flattens each rule to "METHOD path" in list order, so comparisons also catch wrong order and
// duplicates.
std::vector<std::string> Rules(const CkRequest& request) {
  std::vector<std::string> out;
  for (const AccessRule& rule : request.AccessRules) out.push_back(rule.Method + " " + rule.Path);
  return out;
}

TEST(ConsumerKey, BuildingRules) {
  auto client = NewClient("zelt-eu", "app", "secret", "");
  ASSERT_TRUE(client.ok());
  struct Case {
    std::string path;
    std::vector<std::string> rules;
  };
  const Case recursive[] = {
      {"/me", {"GET /me", "PUT /me", "GET /me/*", "PUT /me/*"}},
      {"/me//", {"GET /me", "PUT /me", "GET /me/*", "PUT /me/*"}},
      {"/", {"GET /*", "PUT /*"}},
      {"", {"GET /*", "PUT /*"}},
  };
  for (const Case& c : recursive) {
    CkRequest request = (*client)->NewCkRequest();
    request.AddRecursiveRules({"GET", "PUT"}, c.path);
    EXPECT_EQ(Rules(request), c.rules) << c.path;
  }
  CkRequest request = (*client)->NewCkRequest();
  request.AddRules({"GET", "PUT"}, "/domain");
  request.AddRule("DELETE", "/ip");
  EXPECT_EQ(Rules(request), (std::vector<std::string>{"GET /domain", "PUT /domain", "DELETE /ip"}));

  // Without rules the list is still written as [], not null, and an unset redirection is left out.
  EXPECT_EQ(json::Marshal((*client)->NewCkRequest()), R"({"accessRules":[]})");
  EXPECT_EQ(json::Marshal((*client)->NewCkRequestWithRedirection("https://a/?b&c")),
            R"({"accessRules":[],"redirection":"https://a/?b\u0026c"})");

  const CkValidationState state{"ck\"1", "pendingValidation", "https://v/\n"};
  EXPECT_EQ(apiclient::record::Text(state),
            "CK: \"ck\\\"1\"\nStatus: \"pendingValidation\"\nValidation URL: \"https://v/\\n\"\n");
}

TEST(ConsumerKey, DoAdoptsTheNewKeyOnlyOnSuccess) {
  // Captured by reference, so assigning it later changes what the running server answers.
  int status = 200;
  TestServer server([&](const ReceivedRequest&) {
    return Reply{status,
                 R"({"consumerKey":"new-ck","state":"pendingValidation",)"
                 R"("validationUrl":"https://auth/validate?x=1"})",
                 {}};
  });
  auto client = NewClient(server.url() + "/1.0", "app", "secret", "old-ck");
  ASSERT_TRUE(client.ok());

  CkRequest request = (*client)->NewCkRequestWithRedirection("https://back");
  request.AddRule("GET", "/me");
  CkValidationState state;
  ASSERT_TRUE(request.Do(&state).ok());
  EXPECT_EQ(state.ConsumerKey, "new-ck");
  EXPECT_EQ(state.State, "pendingValidation");
  EXPECT_EQ(state.ValidationURL, "https://auth/validate?x=1");
  EXPECT_EQ((*client)->ConsumerKey, "new-ck");

  const ReceivedRequest sent = server.requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/1.0/auth/credential");
  EXPECT_EQ(sent.body, R"({"accessRules":[{"method":"GET","path":"/me"}],"redirection":"https://back"})");
  // The client holds old-ck, yet this call goes out unsigned and without it, and so has no need of
  // the server's time either.
  EXPECT_FALSE(sent.HasHeader("X-Zelt-Signature"));
  EXPECT_FALSE(sent.HasHeader("X-Zelt-Consumer"));
  EXPECT_EQ(server.CountTarget("/1.0/auth/time"), 0u);

  // The refusal still carries "new-ck" in its body, so the key staying "kept" shows that the
  // status decides, not the body.
  status = 403;
  (*client)->ConsumerKey = "kept";
  EXPECT_TRUE(HasAPICode(request.Do(&state), 403));
  EXPECT_EQ((*client)->ConsumerKey, "kept");
}

}  // namespace
}  // namespace apiclient
