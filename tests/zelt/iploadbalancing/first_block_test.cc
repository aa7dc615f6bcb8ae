// A set of blocks of which the API holds one (the farm's probe, the route's
// action): what is sent, and when a read rewrites the blocks.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/json.h"
#include "apiclient/record.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "zelt/attribute_fields.h"
#include "zelt/iploadbalancing/records.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::Value;
using Farm = IpLoadbalancingTcpFarm;
using Probe = IpLoadbalancingTcpFarmProbe;

constexpr auto kProbeFields =
    std::tuple(Bind("type", &Probe::Type), Bind("port", &Probe::Port));
// As the farm binds it: an answer without a probe, or with the empty one,
// holds no block.
constexpr auto kNoneWithout =
    std::tuple(BindFirstBlock("probe", &Farm::Probe, kProbeFields).NoneWithout(&Probe::Type));
// As the route binds its action: an answer without one leaves the blocks.
constexpr auto kKeptWithout = std::tuple(BindFirstBlock("probe", &Farm::Probe, kProbeFields));

const framework::SchemaMap& Schema() {
  static const framework::SchemaMap schema = {
      {"probe", Attribute::SetOfBlocks({{"type", Attribute::String().Optional()},
                                        {"port", Attribute::Int().Optional()}})
                    .Optional()},
  };
  return schema;
}

Value Blocks(std::vector<std::pair<std::string, int64_t>> probes) {
  std::vector<Value> blocks;
  for (const auto& [type, port] : probes) {
    blocks.push_back(Value::Object({{"type", Value::String(type)}, {"port", Value::Int(port)}}));
  }
  return Value::Object({{"probe", Value::Set(std::move(blocks))}});
}

std::string Sent(const framework::ResourceData& data) {
  return apiclient::json::Dump(apiclient::record::ToJson(RecordFrom<Farm>(data, kNoneWithout)));
}

TEST(FirstBlockTest, TheFirstBlockIsAlwaysSent) {
  framework::ResourceData none(&Schema(), Blocks({}), Value());
  EXPECT_EQ(Sent(none), R"({"probe":{}})");
  framework::ResourceData one(&Schema(), Blocks({{"tcp", 80}}), Value());
  EXPECT_EQ(Sent(one), R"({"probe":{"port":80,"type":"tcp"}})");
}

TEST(FirstBlockTest, AReadRewritesTheBlocksOnlyWhenTheApiHoldsAnother) {
  struct Case {
    const char* name;
    std::optional<Probe> answered;
    std::vector<std::pair<std::string, int64_t>> none_without;  // the blocks after a read
    std::vector<std::pair<std::string, int64_t>> kept_without;
  };
  const std::vector<std::pair<std::string, int64_t>> written = {{"tcp", 80}};
  const std::vector<Case> cases = {
      {"the block sent", Probe{.Port = 80, .Type = "tcp"}, written, written},
      {"another probe", Probe{.Port = 81, .Type = "http"}, {{"http", 81}}, {{"http", 81}}},
      {"no probe", std::nullopt, {}, written},
      {"the empty probe", Probe{}, {}, {{"", 0}}},
      {"a probe of no type", Probe{.Port = 80}, {}, {{"", 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Farm answer;
    answer.Probe = c.answered;
    for (bool none_without : {true, false}) {
      framework::ResourceData data(&Schema(), Blocks(written), Value());
      if (none_without) {
        CopyFields(data, answer, kNoneWithout);
      } else {
        CopyFields(data, answer, kKeptWithout);
      }
      const auto& expected = none_without ? c.none_without : c.kept_without;
      ASSERT_EQ(data.GetInt("probe.#"), static_cast<int64_t>(expected.size())) << none_without;
      if (expected.empty()) continue;
      EXPECT_EQ(data.GetString("probe.0.type"), expected[0].first);
      EXPECT_EQ(data.GetInt("probe.0.port"), expected[0].second);
    }
  }
}

}  // namespace
}  // namespace zelt
