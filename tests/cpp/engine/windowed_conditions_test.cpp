// Conditions over a field's history see every processed block's observation within
// their window, not the current one alone: a two-day run observed hourly fires each
// windowed condition exactly when a computation over the kept series says it holds,
// and a run saved in the middle of the windows fires the same afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "kvq/engine/run/simulator_codec.hpp"
#include "kvq/lang/metric_functions.hpp"
#include "kvq/metrics/resample_timeseries.hpp"
#include "kvq/serial/io.hpp"

#include "engine/document_simulator.hpp"

namespace kvq::engine {
namespace {

using namespace std::chrono_literals;

// Two days from 2023-04-07T23:58:11Z, observed every 300 blocks (an hour); dave
// sells a different small amount of WETH for each condition that holds, so his
// balance tells which fired.
constexpr std::string_view kDocument = R"(
version: 1.0.0
common:
  timestamp_start: 1680911891
  timestamp_end: 1681084691
  numeraire: USDC
  block_step_metrics: 300
  mandatory_tokens: [WETH, USDC]
simulation_environment:
  seed: 7
  tokens_info:
    WETH: {decimals: 18}
    USDC: {decimals: 6}
  protocols_to_simulate:
    uniswap_v3:
      initial_state:
        custom_state:
          pools:
            - {pool_name: pool, symbol_token0: WETH, symbol_token1: USDC, fee_tier: 0.003,
               initial_balance: {amount: 1000, unit: token0}}
agents:
  - name: dave
    wallet: {WETH: 10, USDC: 0}
    strategy:
      continuous_events:
        - timestamp: 1680911891
          name: hourly
          frequency: 300
          actions:
            - action_name: by_sum
              protocol_id: pool
              condition: 'sum of common.market_spot:{pair="WETH/USDC"} between t=t-minutes(1450) and t > 30000'
              name: swap
              args: {amount0_in: 0.001}
            - action_name: by_max
              protocol_id: pool
              condition: 'max of common.market_spot:{pair="WETH/USDC"} between t=t-minutes(310) and t > 1860'
              name: swap
              args: {amount0_in: 0.002}
            - action_name: by_volatility
              protocol_id: pool
              condition: 'volatility of common.market_spot:{pair="WETH/USDC"} between t=t-days(3) and t >= 0'
              name: swap
              args: {amount0_in: 0.004}
            - action_name: by_sharpe
              protocol_id: pool
              condition: 'sharpe_ratio of common.market_spot:{pair="WETH/USDC"} between t=t-days(3) and t < 0'
              name: swap
              args: {amount0_in: 0.008}
spot:
  spot_list:
    - name: WETH/USDC
      gbm: {s0: 1850, mu: 0, vol: 0.6}
)";

struct Point {
  metrics::Instant at;
  double value;
};

double weth_of_dave(const Simulator& simulator) {
  const sim::AddressBook& book = simulator.shared_state.address_book;
  for (const auto& [name, address] : book.agent_addrs)
    if (name.as_str() == "dave")
      return book.wallets.find(address)->get_balance_of(*core::TokenSymbol::create("WETH")).to_f64() / 1e18;  // in wei
  return std::nan("");
}

// The kept observations of the one field read over windows, dated.
std::vector<Point> kept_series(const Simulator& simulator) {
  EXPECT_EQ(simulator.outputs.history.size(), 1u);
  std::vector<Point> points;
  for (const auto& [field, series] : simulator.outputs.history)
    for (const lang::BlockValue& p : series) points.push_back({simulator.time.timestamp_at(p.block), p.value.to_f64()});
  return points;
}

// A daily function over the whole kept series, as the language defines it.
double daily(std::string_view name, const std::vector<Point>& points) {
  std::vector<metrics::Instant> stamps;
  std::vector<double> values;
  for (const Point& p : points) {
    stamps.push_back(p.at);
    values.push_back(p.value);
  }
  auto series = metrics::SingleTimeseries::create(std::move(stamps), std::move(values), std::nullopt);
  auto resampled = metrics::resample_timeseries(*series, std::chrono::hours(24));
  auto value = (*lang::lookup_metric_function(name))(*resampled);
  return value ? *value : std::nan("");
}

// The WETH dave sells at a block: each condition's amount when it holds over the
// points within its window.
double expected_sale(const std::vector<Point>& points, metrics::Instant now) {
  double sum = 0;
  double max = -INFINITY;
  for (const Point& p : points) {
    if (p.at >= now - 1450min && p.at <= now) sum += p.value;
    if (p.at >= now - 310min && p.at <= now) max = std::max(max, p.value);
  }
  double sale = 0;
  if (sum > 30000) sale += 0.001;
  if (max > 1860) sale += 0.002;
  if (daily("volatility", points) >= 0) sale += 0.004;
  if (daily("sharpe_ratio", points) < 0) sale += 0.008;
  return sale;
}

sim::Result<Simulator> build() { return testing::simulator_over_example_data(kDocument); }

// Steps to the end (or `steps` steps), checking each block's sale; the sales made.
std::vector<double> run(Simulator& simulator, int steps = -1) {
  std::vector<double> sales;
  for (int i = 0; i != steps; ++i) {
    const double before = weth_of_dave(simulator);
    auto step = simulator.next();
    EXPECT_TRUE(step) << step.error().alternate();
    if (!step || !*step) break;
    const double sold = before - weth_of_dave(simulator);
    const auto points = kept_series(simulator);
    EXPECT_NEAR(sold, expected_sale(points, simulator.time.timestamp_at(simulator.outputs.observed_block)), 1e-9)
        << "at block " << (*step)->block;
    sales.push_back(sold);
  }
  return sales;
}

TEST(WindowedConditions, FireOverTheKeptHistoryAndAfterARestore) {
  auto whole = build();
  ASSERT_TRUE(whole) << whole.error().alternate();
  const std::vector<double> sales = run(*whole);
  ASSERT_GE(sales.size(), 48u);
  // Every condition both held and failed somewhere, so each was really evaluated (the
  // daily ones need three daily points, two returns: only the last block has them).
  for (const double amount : {0.001, 0.002, 0.004, 0.008}) {
    const auto fired = std::ranges::count_if(sales, [&](double s) {
      return static_cast<long>(std::llround(s * 1000)) & static_cast<long>(std::llround(amount * 1000));
    });
    EXPECT_GT(fired, 0) << amount;
    EXPECT_LT(fired, static_cast<long>(sales.size())) << amount;
  }
  // The sum's window keeps 25 hourly points at most.
  EXPECT_LE(kept_series(*whole).size(), 49u);

  auto first = build();
  ASSERT_TRUE(first);
  std::vector<double> resumed = run(*first, 30);
  const auto saved = serial::to_json(*first);
  ASSERT_TRUE(saved);
  auto restored = serial::from_json<Simulator>(*saved);
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(restored->outputs.history.size(), 1u);
  const std::vector<double> rest = run(*restored);
  resumed.insert(resumed.end(), rest.begin(), rest.end());
  EXPECT_EQ(resumed, sales);
}

TEST(WindowedConditions, SavedTextsWithoutAHistoryReadWithAnEmptyOne) {
  auto simulator = build();
  ASSERT_TRUE(simulator);
  run(*simulator, 3);
  auto saved = serial::to_json(*simulator);
  ASSERT_TRUE(saved);
  // What older versions wrote: no "series_history", the record's last member.
  const std::size_t member = saved->rfind(",\"series_history\":");
  ASSERT_NE(member, std::string::npos);
  auto restored = serial::from_json<Simulator>(saved->substr(0, member) + "}");
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_TRUE(restored->outputs.history.empty());
  auto step = restored->next();
  ASSERT_TRUE(step && *step) << (step ? "" : step.error().alternate());
}

}  // namespace
}  // namespace kvq::engine
