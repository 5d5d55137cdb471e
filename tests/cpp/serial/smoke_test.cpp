/*
 * Reads one small record from JSON and expects writing it to give back the identical text.
 */
#include <gtest/gtest.h>

#include "kvq/serial/io.hpp"
#include "toy_records.hpp"

namespace ks = kvq::serial;

TEST(Smoke, MetaRoundTrip) {
  auto m = ks::from_json<toy::Meta>(R"({"name":"USD Coin","symbol":"USDC","decimals":6})");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(*ks::to_json(*m), R"({"name":"USD Coin","symbol":"USDC","decimals":6})");
}
