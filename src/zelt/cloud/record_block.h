// A nested record of an answer as one block of a set-of-blocks attribute
// whose attributes are the record's JSON keys: a network's regions, a
// subnet's pools, a region's services.
//
//   pools.push_back(zelt::RecordBlock(pool));  // {network, region, dhcp, start, end}
//   data.Set("ip_pools", zelt::RecordBlockSet(subnet.IPPools));
#ifndef ZELT_ZELT_CLOUD_RECORD_BLOCK_H_
#define ZELT_ZELT_CLOUD_RECORD_BLOCK_H_

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/value.h"

namespace zelt {

// Texts, flags and numbers; a record with another kind of field does not compile.
template <class R>
framework::Value RecordBlock(const R& record) {
  std::map<std::string, framework::Value> block;
  std::apply(
      [&](const auto&... field) {
        auto add = [&](const auto& f) {
          const auto& value = record.*f.member;
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string>) {
            block.emplace(f.key, framework::Value::String(value));
          } else if constexpr (std::is_same_v<T, bool>) {
            block.emplace(f.key, framework::Value::Bool(value));
          } else {
            static_assert(std::is_same_v<T, int32_t>, "no block attribute for this field type");
            block.emplace(f.key, framework::Value::Int(value));
          }
        };
        (add(field), ...);
      },
      R::Fields());
  return framework::Value::Object(std::move(block));
}

// Each of `records` as a block of a set.
template <class R>
framework::Value RecordBlockSet(const std::vector<R>& records) {
  std::vector<framework::Value> blocks;
  for (const R& record : records) blocks.push_back(RecordBlock(record));
  return framework::Value::Set(std::move(blocks));
}

}  // namespace zelt

#endif  // ZELT_ZELT_CLOUD_RECORD_BLOCK_H_
