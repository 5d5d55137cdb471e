#pragma once
// The example document (examples/simulation.yaml) with more agents whose timed events
// hold many pool actions, 100 an event, spread over the period: each a mint under a
// label of its own, the first of each event under a condition that reads the label of
// its agent's event before (a label the document opens). A build of it costs what its
// actions cost: the checks over them should grow with their number, however grouped.
#include <fmt/format.h>

#include <cstddef>
#include <string>

#include "engine/example_document.hpp"

namespace kvq::engine::testing {

inline constexpr std::size_t kActionsAnEvent = 100;

// `example`'s text with `agents` agents (many0, many1, …) holding `actions` actions
// between them, in whole events.
inline std::string with_many_actions(std::string example, std::size_t actions, std::size_t agents) {
  constexpr std::size_t kBlocks = 50;  // the example's period holds 51 blocks
  std::string added;
  const std::size_t events = actions / kActionsAnEvent / agents;
  for (std::size_t g = 0; g < agents; ++g) {
    added += fmt::format(
        "  - name: many{}\n    wallet: {{WETH: 100, USDC: 200000}}\n    strategy:\n"
        "      timed_events:\n",
        g);
    for (std::size_t e = 0; e < events; ++e) {
      added +=
          fmt::format("        - {{timestamp: {}, name: e{}, actions: [\n", kExampleStart + 12 * (1 + e % kBlocks), e);
      for (std::size_t a = 0; a < kActionsAnEvent; ++a) {
        const std::string condition =
            a == 0 ? fmt::format("condition: 'many{}.weth_usdc.liquidity:{{position=\"m{}_{}\"}} >= 0', ", g,
                                 e == 0 ? 0 : e - 1, 0)
                   : std::string();
        added += fmt::format(
            "            {{action_name: a{}, protocol_id: weth_usdc, {}name: mint, args: "
            "{{price_lower: 1700, price_upper: 2000, amount0: 0.001, token_id: m{}_{}}}}},\n",
            a, condition, e, a);
      }
      added += "          ]}\n";
    }
  }
  const std::size_t at = example.find("agents:\n") + std::string("agents:\n").size();
  example.insert(at, added);
  return example;
}

}  // namespace kvq::engine::testing
