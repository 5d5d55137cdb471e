// A daily function's value is a function of its own text and the run: whatever other
// window the document reads on the same metric (and so whatever history the run
// trims), it equals, bit for bit, its value in the same run keeping every
// observation, also after the run is saved and restored halfway.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "kvq/engine/run/simulator_codec.hpp"
#include "kvq/lang/condition.hpp"
#include "kvq/lang/evaluate.hpp"
#include "kvq/lang/series_windows.hpp"
#include "kvq/serial/io.hpp"

#include "engine/document_simulator.hpp"

namespace kvq::engine {
namespace {

constexpr std::string_view kMetric = R"(common.market_spot:{pair="WETH/USDC"})";

// Six days from 2023-04-07T23:58:11Z, observed every 251 blocks (50 min
// 12 s, so no observation falls on the daily grid after the first); dave's actions
// never hold, so nothing but their windows differs between documents.
std::string document(const std::vector<std::string>& conditions) {
  std::string actions;
  for (std::size_t i = 0; i < conditions.size(); ++i)
    actions += fmt::format(R"(
            - action_name: a{}
              protocol_id: pool
              condition: '{} > 1000000000'
              name: swap
              args: {{amount0_in: 0.001}})",
                           i, conditions[i]);
  return fmt::format(R"(
version: 1.0.0
common:
  timestamp_start: 1680911891
  timestamp_end: 1681430291
  numeraire: USDC
  block_step_metrics: 251
  mandatory_tokens: [WETH, USDC]
simulation_environment:
  seed: 11
  tokens_info:
    WETH: {{decimals: 18}}
    USDC: {{decimals: 6}}
  protocols_to_simulate:
    uniswap_v3:
      initial_state:
        custom_state:
          pools:
            - {{pool_name: pool, symbol_token0: WETH, symbol_token1: USDC, fee_tier: 0.003,
               initial_balance: {{amount: 1000, unit: token0}}}}
agents:
  - name: dave
    wallet: {{WETH: 10, USDC: 0}}
    strategy:
      continuous_events:
        - timestamp: 1680911891
          name: often
          frequency: 251
          actions:{}
spot:
  spot_list:
    - name: WETH/USDC
      wgn: {{s0: 1850, mean: 1850, vol: 0.05}}
)",
                     actions);
}

// The probe's value as the simulator's conditions read it after its latest step.
std::string probe_value(const Simulator& simulator, const std::string& probe) {
  const lang::SealedParameters& parameters = simulator.shared_state.parameters;
  auto checked = lang::CheckedCondition::parse(probe + " > 0", parameters);
  if (!checked) return "not checked: " + checked.error().text();
  const auto& compared = std::get<lang::BoolExpr::Gt>(checked->tree.node);
  const lang::EvalContext context(simulator.time, simulator.outputs.observed_block, parameters.registry(),
                                  simulator.outputs.history);
  lang::Locals locals;
  auto value = lang::eval_num_expr(*compared.left, parameters.internal().custom_functions(), context, locals);
  return value ? value->to_string() : "error: " + value.error().text();
}

// The probe's value after each step; saved and read back after `save_after` steps
// (none when negative).
std::vector<std::string> probe_run(const std::string& yaml, const std::string& probe, int save_after = -1) {
  auto simulator = testing::simulator_over_example_data(yaml);
  EXPECT_TRUE(simulator) << simulator.error().alternate();
  std::vector<std::string> values;
  if (!simulator) return values;
  for (int steps = 0;; ++steps) {
    if (steps == save_after) {
      auto saved = serial::to_json(*simulator);
      EXPECT_TRUE(saved);
      auto restored = serial::from_json<Simulator>(*saved);
      EXPECT_TRUE(restored) << restored.error().text();
      if (!restored) return values;
      *simulator = std::move(*restored);
    }
    auto step = simulator->next();
    EXPECT_TRUE(step) << step.error().alternate();
    if (!step || !*step) return values;
    values.push_back(probe_value(*simulator, probe));
  }
}

// The same run keeping every observation.
std::vector<std::string> untrimmed_run(const std::string& yaml, const std::string& probe) {
  lang::SeriesWindows::keep_every_observation(true);
  auto values = probe_run(yaml, probe);
  lang::SeriesWindows::keep_every_observation(false);
  return values;
}

TEST(DailyWindows, GiveTheValueOfARunKeepingEveryObservation) {
  const std::vector<std::string> functions{"volatility", "sharpe_ratio", "sortino_ratio", "max_drawdown",
                                           "calmar_ratio"};
  const std::vector<std::string> windows{"t=t-hours(60)", "t=t-days(3)", "t=t-days(4)"};
  struct Beside {
    const char* what;
    std::string condition;
  };
  const std::vector<Beside> besides{
      {"alone", ""},
      {"a wider window", fmt::format("max of {} between t=t-days(5) and t", kMetric)},
      {"a narrower window", fmt::format("mean of {} between t=t-hours(3) and t", kMetric)},
      {"a wider daily window", fmt::format("volatility of {} between t=t-days(5) and t", kMetric)},
  };
  for (const std::string& function : functions) {
    for (const std::string& window : windows) {
      const std::string probe = fmt::format("{} of {} between {} and t", function, kMetric, window);
      for (const Beside& beside : besides) {
        std::vector<std::string> conditions{probe};
        if (!beside.condition.empty()) conditions.push_back(beside.condition);
        const std::string yaml = document(conditions);
        const std::string label = probe + " beside " + beside.what;
        const auto expected = untrimmed_run(yaml, probe);
        ASSERT_GT(expected.size(), 160u) << label;
        // Values to compare: a few hours of the run at least.
        EXPECT_GT(std::ranges::count_if(expected, [](const std::string& v) { return v != "NaN"; }), 10) << label;
        EXPECT_EQ(probe_run(yaml, probe), expected) << label;
        EXPECT_EQ(probe_run(yaml, probe, static_cast<int>(expected.size() / 2)), expected) << label << ", restored";
      }
    }
  }
}

// Trimming still drops what no window reads: a day's window keeps about two days of
// observations, not the run's six.
TEST(DailyWindows, KeepLittleMoreThanTheirWindow) {
  auto simulator = testing::simulator_over_example_data(
      document({fmt::format("volatility of {} between t=t-days(1) and t", kMetric)}));
  ASSERT_TRUE(simulator) << simulator.error().alternate();
  while (true) {
    auto step = simulator->next();
    ASSERT_TRUE(step) << step.error().alternate();
    if (!*step) break;
  }
  ASSERT_EQ(simulator->outputs.history.size(), 1u);
  const std::size_t kept = simulator->outputs.history.begin()->second.size();
  // 28.7 observations a day.
  EXPECT_GT(kept, 29u);
  EXPECT_LT(kept, 2 * 29 + 2);
}

}  // namespace
}  // namespace kvq::engine
