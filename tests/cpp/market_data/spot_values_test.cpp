// The engine's exchange-rate series operations: sampling a series at instants, the
// series as two lists, block times and the cached token list, over the GraphQL
// stand-in and the databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kvq/market_data/engine_access/spot_values.hpp"
#include "kvq/serial/float_text.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/shown_result.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

using test::shown;

// The raw string keeps its double quotes because from_json reads JSON text, in which an address is
// a quoted string.
const core::EthAddr kSpotPool = *serial::from_json<core::EthAddr>(R"("0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640")");

sim::UtcTime second(std::int64_t s) { return sim::UtcTime{std::chrono::seconds(s)}; }

UniswapV3PoolExchangeRateRowData point(std::int64_t s, double rate) { return {second(s), 0, rate}; }

std::string times_text(const std::vector<sim::UtcTime>& times) {
  std::string text;
  for (const auto t : times) text += (text.empty() ? "" : " ") + sim::to_rfc3339(t);
  return text;
}

// Values as text, "nan" for NaN, so the table compares them whole.
std::string values_text(const std::vector<double>& values) {
  std::string text;
  // The isnan check picks the text because NaN equals nothing, itself included, so comparing
  // doubles would fail even on the right answer.
  for (const double v : values) text += (text.empty() ? "" : " ") + (std::isnan(v) ? "nan" : serial::float_plain(v));
  return text;
}

TEST(SpotValues, SamplingPicksTheExactPointElseTheLastEarlierElseTheFirst) {
  // In ascending time, as a bisection needs. Two points share second 20, at indexes 1 and 2, and
  // their different rates show which one was taken.
  const std::vector<UniswapV3PoolExchangeRateRowData> points{point(10, 1.0), point(20, 2.0), point(20, 2.5),
                                                             point(30, 3.0)};
  const struct {
    const char* what;
    std::vector<UniswapV3PoolExchangeRateRowData> points;
    std::vector<std::int64_t> instants;
    const char* values;
  } cases[] = {
      {"exact hits", points, {10, 30}, "1 3"},
      {"between two points: the earlier, never interpolated", points, {15, 25}, "1 2.5"},
      {"before every point: the first", points, {0}, "1"},
      {"after every point: the last", points, {99}, "3"},
      // The bisection meets index 2 first; later instants take the later point.
      {"equal times: the first one bisection meets", points, {20, 21}, "2.5 2.5"},
      {"unsorted and repeated, in request order", points, {30, 10, 30, 15}, "3 1 3 1"},
      {"no points", {}, {10, 20}, "nan nan"},
      {"empty request", points, {}, ""},
  };
  for (const auto& c : cases) {
    std::vector<sim::UtcTime> instants;
    // Kept in the order written: {30, 10, 30, 15} must come back as "3 1 3 1", one value for each
    // instant, repeats included.
    for (const auto s : c.instants) instants.push_back(second(s));
    EXPECT_EQ(values_text(sample_rates(c.points, instants)), c.values) << c.what;
  }
}

// gtest builds a new fixture for each test, so cache_ belongs to one test. Sources made within
// that test share it, and its entry count adds up over them.
class SpotValuesSource : public ::testing::Test {
 protected:
  TessarulDataSource source(const ConnectionDescriptor& connection) const {
    CacheLoggerSettings settings;
    settings.cache_dir = cache_.path();
    return TessarulDataSource(std::make_shared<const TessarulConfig>(TessarulConfig{settings, connection}));
  }

  testing::ScratchDir cache_;
  const ConnectionDescriptor nowhere_ = EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt};
};

TEST_F(SpotValuesSource, RequestsThatNeedNoQueryRunNone) {
  EXPECT_EQ(shown(get_spot_values_at_timestamps(source(nowhere_), kSpotPool, {})), "[]");
  // The window would end past the last representable instant: refused, not wrapped.
  const std::vector<sim::UtcTime> late{sim::UtcTime{sim::UtcDuration::max() - std::chrono::seconds(50)}, second(0)};
  // The window runs to 100 s after the latest instant, here 50 s short of the maximum, so its end
  // would overflow by 50 s. That instant is listed first: taking the last element as the latest
  // would see second 0 and miss it.
  EXPECT_EQ(shown(get_spot_values_at_timestamps(source(nowhere_), kSpotPool, late)),
            "error: Generic error: the sampling window ends beyond the representable instants");
  EXPECT_TRUE(cache_.entries().empty());
}

TEST_F(SpotValuesSource, SeriesSamplesAndBlockTimesOverGraphQl) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const auto rates = source(*test::graphql_endpoint("exchange_rate_weth_usdc"));
  const auto values = get_spot_values(rates, kSpotPool, std::uint64_t{18908895}, std::nullopt, 10u);
  ASSERT_TRUE(values) << values.error().to_string();
  EXPECT_EQ(times_text(values->timestamps), "2024-01-01T00:00:11Z 2024-01-01T00:00:23.500Z 2024-01-01T00:00:35Z");
  // The point without a rate stays in both lists, as nan at 23.5 s, so an index means the same
  // point in each.
  EXPECT_EQ(values_text(values->exchange_rates), "0.000433 nan 0.000433");

  const auto t0 = *sim::parse_rfc3339("2024-01-01T00:00:11Z");
  // With the three points above, t0 + 20 s is 00:00:31, whose last earlier point is 00:00:23.500,
  // hence nan although later and earlier points have rates. t0 is an exact hit, and t0 - 1 s
  // precedes the series and takes its first rate.
  const std::vector<sim::UtcTime> instants{t0 + std::chrono::seconds(20), t0, t0 - std::chrono::seconds(1)};
  EXPECT_EQ(values_text(get_spot_values_at_timestamps(rates, kSpotPool, instants).value()), "nan 0.000433 0.000433");
  // One query, from the earliest instant to the latest + 100 s.
  EXPECT_EQ(cache_.entries().size(), 2u);

  const auto blocks = source(*test::graphql_endpoint("blocks_from_interval"));
  // The interval asked for begins in January 2024 while the times are from April 2023, so this
  // checks how the answer is decoded and ordered, not a filter by time.
  EXPECT_EQ(times_text(get_timestamps_from_interval(blocks, t0, t0 + std::chrono::seconds(24)).value()),
            "2023-04-07T23:57:59Z 2023-04-07T23:58:11Z 2023-04-07T23:58:23Z");
}

TEST_F(SpotValuesSource, APoolWithoutDataAndTheTokenList) {
  KVQ_REQUIRE_SERVERS();
  DirectConnectionDescriptor databases;
  databases.starrocks = test::server(DbKind::StarRocks);
  const auto data = source(databases);
  const core::EthAddr unknown{};
  EXPECT_EQ(get_spot_values(data, unknown, std::uint64_t{1}, std::nullopt, std::nullopt).error().to_string(),
            "Generic error: No data available for the given pool address");
  // One instant is asked for, because an empty list would give "[]" before the pool matters.
  EXPECT_EQ(shown(get_spot_values_at_timestamps(data, unknown, std::vector<sim::UtcTime>{second(0)})),
            "error: Generic error: No data available for the given pool address");

  const auto tokens = all_token_info_cached(data, Blockchain::Ethereum);
  ASSERT_TRUE(tokens) << tokens.error().to_string();
  EXPECT_FALSE(tokens->empty());
  const auto entries = cache_.entries();
  // Counted by prefix, so that entries left by other queries do not disturb the result.
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const std::string& e) { return e.starts_with("all_token_info-"); }),
            1);
}

}  // namespace
}  // namespace kvq::market_data
