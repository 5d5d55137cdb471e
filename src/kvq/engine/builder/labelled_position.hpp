#pragma once
// A position by its label: whose, on which protocol, and the label. What a condition
// reads (`alice.weth_usdc.liquidity:{position="alice_range"}`) and what an action opens
// (a mint's `token_id`), held side by side, in order, so that one is looked up by key.
#include <compare>
#include <string>

namespace kvq::engine {

struct LabelledPosition {
  std::string agent;
  std::string protocol;
  std::string label;
  friend auto operator<=>(const LabelledPosition&, const LabelledPosition&) = default;
};

}  // namespace kvq::engine
