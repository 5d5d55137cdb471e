// The two traders of the engine's simulated benchmarks: every `every` blocks from
// `start`, one sells 0.5 WETH when the pool pays more than the noisy market price, the
// other buys with 1000 USDC when the pool asks less; together about one swap a check.
// An `agents` list fragment of a document whose pool is `weth_usdc`.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace kvq::engine::testing {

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
