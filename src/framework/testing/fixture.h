// A test fixture that drives the engine the way the host does, so a resource
// test reads like a configuration being applied:
//
//   Fixture f(ResourceDomainZoneRecord(), meta);
//   auto r = f.Create({{"zone", "example.com"}, {"target", "1.2.3.4"}, {"fieldtype", "A"}});
//   ASSERT_TRUE(r.ok()) << r.error();
//   EXPECT_EQ(r.state["id"], "42");
//   auto u = f.Update({{"zone", "example.com"}, {"target", "1.2.3.5"}, {"fieldtype", "A"}});
//   EXPECT_FALSE(u.replaced);
//   EXPECT_TRUE(f.Destroy().ok());
//
// The fixture tracks one instance per type: each step starts from the state
// the previous one recorded. Configurations are JSON objects keyed by
// attribute name (blocks as arrays of objects, kUnknownJson for a value the
// host does not know yet, a type's `timeouts` block as one object such as
// {"create": "30s"}); states come back as JSON the same way.
//
// While a fixture lives, the log is captured (logs()) and every wait that has
// no clock of its own runs on the fixture's virtual clock, so ten-minute
// waits pass at once; clock().Elapsed() tells how much time they took.
// Run the steps on the thread that made the fixture.
#ifndef ZELT_FRAMEWORK_TESTING_FIXTURE_H_
#define ZELT_FRAMEWORK_TESTING_FIXTURE_H_

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/diagnostics.h"
#include "framework/engine.h"
#include "framework/resource.h"
#include "framework/testing/json_value.h"
#include "framework/testing/virtual_clock.h"
#include "framework/value.h"

namespace framework {

// The outcome of one step.
struct FixtureResult {
  nlohmann::json state;    // the object recorded afterwards; null when none
  Value state_value;       // the same as a Value
  nlohmann::json planned;  // the plan, for steps that plan
  bool replaced = false;   // the plan replaced the object
  std::vector<AttributePath> requires_replace;
  Diagnostics diagnostics;  // of every protocol call the step made

  bool ok() const { return !HasErrors(diagnostics); }
  // The error summaries, one per line; empty when ok.
  std::string error() const;
  std::vector<std::string> warnings() const;
};

class Fixture {
 public:
  // A whole provider, already configured with `meta`. Pick the types the
  // one-argument steps use with UseResource/UseDataSource.
  explicit Fixture(ProviderDefinition provider, std::any meta = {});
  // A single type, registered under `name`.
  explicit Fixture(ResourceType type, std::any meta = {}, std::string name = "test_resource");
  explicit Fixture(DataSourceType type, std::any meta = {}, std::string name = "test_data_source");
  ~Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  Fixture& UseResource(std::string type);
  Fixture& UseDataSource(std::string type);

  // Validate, plan from nothing and apply: a new object.
  FixtureResult Create(const nlohmann::json& config) { return Create(resource_, config); }
  FixtureResult Create(const std::string& type, const nlohmann::json& config);
  // Validate, plan against the recorded object and apply: nothing when the
  // plan changes nothing, an update, or a replacement (delete, then create).
  FixtureResult Update(const nlohmann::json& config) { return Update(resource_, config); }
  FixtureResult Update(const std::string& type, const nlohmann::json& config);
  // Validate and plan only; the recorded state stays.
  FixtureResult Plan(const nlohmann::json& config) { return Plan(resource_, config); }
  FixtureResult Plan(const std::string& type, const nlohmann::json& config);
  FixtureResult Refresh() { return Refresh(resource_); }
  FixtureResult Refresh(const std::string& type);
  // Import `id`, then read the object, as the host does.
  FixtureResult Import(const std::string& id) { return Import(resource_, id); }
  FixtureResult Import(const std::string& type, const std::string& id);
  FixtureResult Destroy() { return Destroy(resource_); }
  FixtureResult Destroy(const std::string& type);
  FixtureResult Validate(const nlohmann::json& config) { return Validate(resource_, config); }
  FixtureResult Validate(const std::string& type, const nlohmann::json& config);

  // Validate and read a data source.
  FixtureResult Read(const nlohmann::json& config) { return Read(data_source_, config); }
  FixtureResult Read(const std::string& type, const nlohmann::json& config);

  // PrepareProviderConfig and Configure with these settings; on success the
  // configure callback's value becomes the meta of later steps. The result's
  // state is the prepared configuration.
  FixtureResult Configure(const nlohmann::json& settings);

  // The recorded object of a resource type (null when none), and a way to
  // start from a stored state of one's own.
  nlohmann::json state() const { return state(resource_); }
  nlohmann::json state(const std::string& type) const;
  void SetState(const nlohmann::json& state) { SetState(resource_, state); }
  void SetState(const std::string& type, const nlohmann::json& state);

  // Log lines written since the fixture was made, and whether one holds `text`.
  std::vector<std::string> logs() const;
  bool Logged(std::string_view text) const;
  void ClearLogs();

  VirtualClock& clock() { return *clock_; }
  Engine& engine() { return *engine_; }

 private:
  struct Instance {
    Value state;
    std::string private_data;
  };
  const ResourceType* FindResourceType(const std::string& type, FixtureResult* out) const;
  void Record(const std::string& type, Value state, FixtureResult* out);
  FixtureResult PlanAndApply(const std::string& type, const nlohmann::json& config, bool from_nothing,
                             bool apply);

  std::unique_ptr<Engine> engine_;
  std::string resource_;
  std::string data_source_;
  std::map<std::string, Instance> instances_;
  std::shared_ptr<VirtualClock> clock_;
  std::unique_ptr<ScopedWaitClock> clock_scope_;
  struct LogCapture;
  std::shared_ptr<LogCapture> log_;
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_TESTING_FIXTURE_H_
