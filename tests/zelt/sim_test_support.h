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
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/resource.h"
#include "framework/testing/fixture.h"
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

  // A `terraform query` listing of `type` through the engine, `config` being
  // the list's `config { }` (attributes left out are null). Each event as
  // "DISPLAY NAME IDENTITY" (the identity as JSON) with " +object" when it
  // carries the state, or "error: TEXT" / "warning: TEXT". The states of
  // whole objects go to `objects` when given.
  static std::vector<std::string> List(const std::string& type, const Json& config, int64_t limit = 100,
                                       bool include_resource = false, std::vector<Json>* objects = nullptr);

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

  // A row of a table of read faults: a zelt-sim fault rule for the read's
  // GET (method and path are added), and a text the read's error starts
  // with, or none when the object is to be dropped. In that text "{path}"
  // stands for the path read and "{id}" for the object's id.
  struct ReadFault {
    std::string name;
    Json fault;
    std::optional<std::string> error;
  };
  // The read faults every type meets alike: a 404 drops the object, so that
  // the host plans it anew; a 500, a refused credential and a cut connection
  // keep it as recorded, with an error that starts with `calling` (the
  // type's words before the API's error, "calling {path}:\n\t ") and holds the
  // API's error, quoted when `quoted`. A type adds the rows only it has (an
  // answer naming another object, ...).
  static std::vector<ReadFault> CommonReadFaults(const std::string& calling, bool quoted = false);
  // Each row against an object `recorded()` makes afresh (resetting the
  // simulator as it needs), its fault on the GET of `path(state)`: a dropped
  // object leaves no state and a WARN line naming it `removed(state)`; a
  // kept one keeps its state whole.
  struct ReadTarget {
    std::function<std::unique_ptr<framework::Fixture>()> recorded;
    std::function<std::string(const Json& state)> path;
    std::function<std::string(const Json& state)> removed;
  };
  static void ExpectReadFaults(const ReadTarget& target, const std::vector<ReadFault>& rows);

 private:
  static std::unique_ptr<zeltsim::testing::SimProcess> sim_;
  static std::any meta_;
  static std::set<int64_t> foreign_calls_;  // journal seqs of Api() calls
};

}  // namespace zelt::testing

#endif  // ZELT_TESTS_ZELT_SIM_TEST_SUPPORT_H_
