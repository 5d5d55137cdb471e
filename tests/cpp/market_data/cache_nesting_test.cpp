// A cache payload nests as deeply in JSON as in MessagePack: what one format records
// the other replays, and a result too deep for the reader is refused when it is
// written, never recorded to fail later.
#include <gtest/gtest.h>

#include <string>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/msgpack.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using cached::CompoundV2MarketCallsResult;

constexpr std::string_view kDeepCall = "compound_v2_market_calls(c)";

// One market call whose `data` is `levels` arrays, one inside the other; the row list
// and the row add two levels to the payload.
CompoundV2MarketCallsResult call_nested(std::uint32_t levels) {
  serial::Value data = serial::Value::array();
  for (std::uint32_t i = 1; i < levels; ++i) data = serial::Value::array({std::move(data)});
  core::EthAddr::Bytes market{};
  market.fill(0x39);
  return {{"mint", testing::at("2021-03-04T05:06:07Z"), 12000000, 3, core::EthAddr(market), core::EthAddr(market),
           std::move(data), wideint::U256(7)}};
}

// The payload as the writer would put it, without the writer's check.
std::string unchecked_payload(const CompoundV2MarketCallsResult& result, CacheFormat format) {
  if (format == CacheFormat::MessagePack)
    return *serial::write_msgpack(
        serial::write_value(result, serial::WriteContext{serial::RecordForm::FieldArray, false}));
  return *serial::write_json(serial::write_value(result), serial::JsonStyle::Pretty);
}

TEST(CacheNesting, OneLimitForBothFormatsWhenWritingAndReading) {
  testing::ScratchDir dir;
  constexpr std::uint32_t kDeepest = kCachePayloadNestingLimit - 1;  // payload levels that read
  const struct {
    CacheFormat format;
    std::uint32_t payload_levels;
    std::string refused;  // how writing and reading refuse it; empty: it reads back
  } cases[] = {
      {CacheFormat::JSON, 202, ""},
      {CacheFormat::MessagePack, 202, ""},
      {CacheFormat::JSON, kDeepest, ""},
      {CacheFormat::MessagePack, kDeepest, ""},
      {CacheFormat::JSON, kDeepest + 1, "recursion limit exceeded at line 1030 column 2047"},
      {CacheFormat::MessagePack, kDeepest + 1, "depth limit exceeded"},
  };
  for (const auto& c : cases) {
    const std::string path = dir / (std::string(to_string(c.format)) + std::to_string(c.payload_levels));
    const auto result = call_nested(c.payload_levels - 2);
    const auto stored = store_cache_file(kDeepCall, path, 0, result, c.format, CacheWriteMode::Replace);
    if (c.refused.empty()) {
      ASSERT_TRUE(stored) << path << ": " << stored.error().to_string();
      const auto back = read_cache_file<CompoundV2MarketCallsResult>(kDeepCall, path);
      ASSERT_TRUE(back) << path << ": " << back.error().to_string();
      EXPECT_EQ(*back, result) << path;
      continue;
    }
    ASSERT_FALSE(stored) << path;
    EXPECT_EQ(stored.error().to_string(), "Error serializing data for " + std::string(kDeepCall) + " in '" + path +
                                              "': containers nested more than 1023 levels deep");
    // The same entry recorded by a writer without the check does not read either.
    ASSERT_TRUE(
        store_cache_bytes(kDeepCall, path, 0, unchecked_payload(result, c.format), c.format, CacheWriteMode::Replace));
    const auto back = read_cache_file<CompoundV2MarketCallsResult>(kDeepCall, path);
    ASSERT_FALSE(back) << path;
    EXPECT_EQ(back.error().to_string(), c.refused + ": file '" + path + "'") << path;
  }
}

}  // namespace
}  // namespace kvq::market_data
