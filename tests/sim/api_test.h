// What the API family suites share: a simulator started with a fixture,
// signed calls with its account, and the states an object shows poll by
// poll.
#ifndef ZELT_TESTS_SIM_API_TEST_H_
#define ZELT_TESTS_SIM_API_TEST_H_

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_harness.h"

namespace zeltsim::testing {

class ApiTest : public ::testing::Test {
 protected:
  using States = std::vector<std::string>;

  void SetUp() override {
    sim_ = SimProcess::Start(Fixtures());
    ASSERT_NE(sim_, nullptr);
  }
  // The starting state; a suite that needs more adds it here.
  virtual Json Fixtures() { return BaseFixtures(); }

  HttpReply Call(const std::string& method, const std::string& path,
                 const std::string& body = "") {
    return sim_->Api(creds_, method, path, body);
  }
  // A signed call that must succeed; its decoded answer.
  Json Ok(const std::string& method, const std::string& path, const std::string& body = "") {
    HttpReply reply = Call(method, path, body);
    EXPECT_EQ(reply.status, 200) << method << " " << path << ": " << reply.body;
    return reply.body.empty() ? Json() : reply.json();
  }
  long Status(const std::string& method, const std::string& path, const std::string& body = "") {
    return Call(method, path, body).status;
  }
  // The status field of each of `n` GETs of `path`; "404" once it is gone.
  States Polls(const std::string& path, int n) {
    States seen;
    for (int i = 0; i < n; ++i) {
      HttpReply reply = Call("GET", path);
      seen.push_back(reply.status == 404 ? "404" : reply.json()["status"].get<std::string>());
    }
    return seen;
  }

  std::unique_ptr<SimProcess> sim_;
  Credentials creds_ = BaseCredentials();
};

}  // namespace zeltsim::testing

#endif  // ZELT_TESTS_SIM_API_TEST_H_
