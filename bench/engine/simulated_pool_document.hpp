// The document of the engine's simulated benchmarks: one WETH/USDC pool `weth_usdc`
// under a noisy (GBM) market price, and the two traders that follow that price.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace kvq::engine::testing {

// `blocks` blocks from the time `start`, with the `agents` list given; `settings`: more
// of the common section, each with a leading ", ".
inline std::string simulated_pool_document(std::int64_t start, std::uint64_t blocks, const std::string& agents,
                                           const std::string& settings = "") {
  return fmt::format(R"(version: 1.0.0
common: {{timestamp_start: {}, timestamp_end: {}, numeraire: USDC, mandatory_tokens: [WETH, USDC]{}}}
simulation_environment:
  seed: 7
  tokens_info: {{WETH: {{decimals: 18}}, USDC: {{decimals: 6}}}}
  protocols_to_simulate:
    uniswap_v3:
      initial_state:
        custom_state:
          pools:
            - {{pool_name: weth_usdc, symbol_token0: WETH, symbol_token1: USDC, fee_tier: 0.003,
                initial_balance: {{amount: 1000, unit: token0}}}}
agents:
{}
spot:
  spot_list:
    - {{name: WETH/USDC, gbm: {{s0: 1850, mu: 0, vol: 0.6}}}}
)",
                     start, start + 12 * static_cast<std::int64_t>(blocks), settings, agents);
}

// Every `every` blocks from `start`, one sells 0.5 WETH when the pool pays more than the
// market price, the other buys with 1000 USDC when the pool asks less: about one swap a
// check. A fragment of the `agents` list.

inline std::string noisy_traders(std::int64_t start, std::uint64_t every) {
  return fmt::format(R"(  - name: seller
    wallet: {{WETH: 1000000, USDC: 0}}
    strategy:
      continuous_events:
        - timestamp: {0}
          name: sell_high
          frequency: {1}
          actions:
            - action_name: sell
              protocol_id: weth_usdc
              condition: 'weth_usdc.dex_spot > common.market_spot:{{pair="WETH/USDC"}}'
              name: swap
              args: {{amount0_in: 0.5}}
  - name: buyer
    wallet: {{WETH: 0, USDC: 2000000000}}
    strategy:
      continuous_events:
        - timestamp: {0}
          name: buy_low
          frequency: {1}
          actions:
            - action_name: buy
              protocol_id: weth_usdc
              condition: 'weth_usdc.dex_spot < common.market_spot:{{pair="WETH/USDC"}}'
              name: swap
              args: {{amount1_in: 1000}}
)",
                     start, every);
}

}  // namespace kvq::engine::testing
