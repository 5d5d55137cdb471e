// The requirements kept from block to block are those worked out afresh at every
// block, in the same order, while the due events change from block to block and a
// one-off event reading a field over a window is dropped after it falls due.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kvq/engine/run/requirements_memo.hpp"
#include "kvq/engine/run/run_step.hpp"

#include "engine/document_simulator.hpp"

namespace kvq::engine {
namespace {

// Forty-one blocks, each one observed. alice's events fall due every 2 and every 3 blocks,
// each reading another field, so blocks with one due event alternate between the two;
// her one-off event at the 7th block reads a field over a window, which the run keeps
// only until that event is gone. bob reads both fields at every block.
constexpr std::string_view kMemoDocument = R"(
version: 1.0.0
common:
  timestamp_start: 1680911891
  timestamp_end: 1680912371
  numeraire: USDC
  block_step_metrics: 1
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
  - name: alice
    wallet: {WETH: 10, USDC: 0}
    strategy:
      timed_events:
        - timestamp: 1680911963
          name: once
          actions:
            - action_name: windowed
              protocol_id: pool
              condition: 'max of pool.liquidity between t=t-minutes(5) and t < 0'
              name: swap
              args: {amount0_in: 0.001}
      continuous_events:
        - timestamp: 1680911891
          name: even
          frequency: 2
          actions:
            - action_name: on_pool
              protocol_id: pool
              condition: 'pool.dex_spot < 0'
              name: swap
              args: {amount0_in: 0.001}
        - timestamp: 1680911891
          name: third
          frequency: 3
          actions:
            - action_name: on_market
              protocol_id: pool
              condition: 'common.market_spot:{pair="WETH/USDC"} < 0'
              name: swap
              args: {amount0_in: 0.001}
  - name: bob
    wallet: {WETH: 10, USDC: 0}
    strategy:
      continuous_events:
        - timestamp: 1680911891
          name: both
          frequency: 1
          actions:
            - action_name: on_both
              protocol_id: pool
              condition: 'common.market_spot:{pair="WETH/USDC"} < pool.dex_spot - 1000000'
              name: swap
              args: {amount0_in: 0.001}
spot:
  spot_list:
    - {name: WETH/USDC, gbm: {s0: 1850, mu: 0, vol: 0.6}}
)";

std::vector<fields::SimulationField> listed(const fields::FieldSet& set) { return {set.begin(), set.end()}; }

// The kept needs against the ones worked out afresh; returns how many fields they hold.
std::size_t expect_same_needs(Simulator& s, RequirementsMemo& memo, std::uint64_t block) {
  const sim::ClockReading clock(s.time, block);
  auto fresh = required_fields(s.generators, s.aggregations, s.shared_state.parameters, clock);
  auto kept = memo.at(s.generators, s.aggregations, s.shared_state.parameters, clock);
  EXPECT_TRUE(fresh && kept);
  if (!fresh || !kept) return 0;
  const Requirements& memo_needs = (*kept)->requirements;
  EXPECT_EQ(listed(memo_needs.required), listed(fresh->required)) << "block " << block;
  EXPECT_EQ(memo_needs.next_block, fresh->next_block) << "block " << block;
  using Windows = std::vector<std::pair<fields::SimulationField, lang::SeriesWindows::FieldWindows>>;
  const Windows fresh_windows(fresh->windows.begin(), fresh->windows.end());
  const Windows kept_windows(memo_needs.windows.begin(), memo_needs.windows.end());
  EXPECT_EQ(kept_windows, fresh_windows) << "block " << block;
  const GroupedFields grouped = group_by_protocol(fresh->required).groups();
  EXPECT_EQ((*kept)->grouped.groups().size(), grouped.size()) << "block " << block;
  for (const auto& [protocol, group] : grouped) {
    const fields::FieldSet* same = (*kept)->grouped.groups().find(protocol);
    EXPECT_TRUE(same != nullptr && listed(*same) == listed(group)) << "block " << block;
  }
  return fresh->required.size() + fresh_windows.size();
}

TEST(RequirementsMemo, KeptNeedsMatchTheFreshOnesAsDueEventsChangeAndWindowsGo) {
  auto simulator = testing::simulator_over_example_data(kMemoDocument);
  ASSERT_TRUE(simulator) << simulator.error().alternate();
  Simulator& s = *simulator;

  std::vector<std::size_t> sizes;
  while (!s.time.is_finished(s.current_block)) {
    const std::uint64_t block = s.current_block;
    sizes.push_back(expect_same_needs(s, s.needs_before, block));
    auto step = s.next();
    ASSERT_TRUE(step) << step.error().alternate();
    ASSERT_TRUE(step->has_value());
    expect_same_needs(s, s.needs_after, block);
  }
  // The needs did change along the run: the window went, and due events varied.
  ASSERT_EQ(sizes.size(), 41U);
  EXPECT_NE(std::ranges::min(sizes), std::ranges::max(sizes));
}

}  // namespace
}  // namespace kvq::engine
