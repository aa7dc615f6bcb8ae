// Test support for types tested against zelt-sim: one simulator process per
// test suite, reset to a test's own fixtures before each test, and a
// provider value whose client talks to it directly over plain HTTP. What the
// types sent is read back from the simulator's journal.
//
//   class FarmTest : public zelt::testing::SimTest {};
//   TEST_F(FarmTest, Creates) {
//     Reset({{"ipLoadbalancing", Json::array({{{"serviceName", "lb-1"}, ...}})}});
//     framework::Fixture f(Resource("zelt_iploadbalancing_tcp_farm"), Meta(), "zelt_..._farm");
//     ...
//     EXPECT_THAT(Calls("/ipLoadbalancing"), ElementsAre("POST /ipLoadbalancing/lb-1/tcp/farm {...}"));
//   }
#ifndef ZELT_TESTS_ZELT_SIM_TEST_SUPPORT_H_
#define ZELT_TESTS_ZELT_SIM_TEST_SUPPORT_H_

#include <any>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/resource.h"
#include "sim_harness.h"

namespace zelt::testing {

using Json = nlohmann::json;

class SimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // Back to the test account and these fixtures (the simulator's fixture
  // form, every section but "accounts"); faults and the journal are cleared.
  static void Reset(const Json& fixtures);
  // Forgets the calls made so far; the simulated state stays.
  static void ClearJournal();
  // Adds one fault rule (tools/zelt-sim/README.md).
  static void AddFault(const Json& rule);

  // The provider value for callbacks and fixtures.
  static std::any Meta();

  // A type as the registry builds it under `name`.
  static framework::ResourceType Resource(const std::string& name);
  static framework::DataSourceType DataSource(const std::string& name);

  // The API calls whose path starts with `prefix` since the last reset, each
  // as "METHOD PATH BODY" (PATH with "?QUERY" when there was one, BODY left
  // out when none was sent).
  static std::vector<std::string> Calls(std::string_view prefix);
  // The bodies of the calls with this method and path.
  static std::vector<std::string> BodiesOf(const std::string& method, const std::string& path);

  // A signed call of the test account, as another client of the API makes
  // it behind the provider's back. Not part of Calls() afterwards.
  static zeltsim::testing::HttpReply Api(const std::string& method, const std::string& path,
                                         const std::string& body = "");

  static zeltsim::testing::SimProcess& sim() { return *sim_; }

 private:
  static std::unique_ptr<zeltsim::testing::SimProcess> sim_;
  static std::any meta_;
  static std::set<int64_t> foreign_calls_;  // journal seqs of Api() calls
};

}  // namespace zelt::testing

#endif  // ZELT_TESTS_ZELT_SIM_TEST_SUPPORT_H_
