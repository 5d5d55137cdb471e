#pragma once
// The core fields' default set, planned once for the shape it was made for: the
// registry's agents, the tokens each one's wallet holds (in the wallet's order), both
// whitelists and the oracle's tokens. While those keep that shape, observing
// everything computes each value straight into its place in the kept layout, with no
// field made, compared or hashed, and reads each holding at its place in the wallet;
// any other shape plans the set again. Each held token's spot in the numeraire is
// looked up once an observation and found by its place in each wallet; each spot is
// read along a route to its source kept with the plan, and each wallet's figures that
// did not move since the last observation are kept, not computed. Shapes are
// compared by content, never by address, so a plan met with another registry or other
// wallets only misses.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/fields/core_figures.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/fields/spot_prices.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/wallet/valuation_memo.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::fields {

class DefaultFieldSet {
 public:
  // The default set's values: per agent (in `agents`' order) its net position, then
  // its holdings (wallet order) of tokens in the agent whitelist; then for every two
  // oracle tokens a before b that are in the common whitelist, the market spots a/b
  // and b/a. The first error ends the observation.
  sim::Result<ObservedValues> observe(std::span<const core::ArcStr> agents, const CoreObservationInputs& in);

 private:
  struct AgentShape {
    core::ArcStr name;
    bool has_wallet = false;
    std::vector<core::TokenSymbol> holdings;  // every token of the wallet, in its order
    std::vector<std::size_t> shown;           // the places in `holdings` of the set's tokens
    std::vector<std::size_t> priced;          // by holding, its token's place in `priced_`
    wallet::ValuationMemo valued;             // the wallet's figures at the last observation
  };

  // True when the inputs have the planned shape; the agents' wallets are then in
  // `wallets_`.
  bool matches(std::span<const core::ArcStr> agents, const CoreObservationInputs& in);
  void plan(std::span<const core::ArcStr> agents, const CoreObservationInputs& in);

  bool planned_ = false;
  std::vector<core::TokenSymbol> agent_whitelist_;
  std::vector<core::TokenSymbol> common_whitelist_;
  std::vector<core::TokenSymbol> oracle_tokens_;
  std::vector<AgentShape> agents_;
  struct MarketSpot {
    core::TokenSymbol base, quote;
    SpotRoute route;
  };
  struct PricedToken {
    core::TokenSymbol token;
    SpotRoute route;  // to its spot in the numeraire
  };

  std::vector<MarketSpot> spots_;
  std::vector<PricedToken> priced_;  // every held token, once
  LayoutPtr layout_;                 // none for an empty set

  // For the observation under way, by agent and by priced token.
  std::vector<const wallet::Wallet*> wallets_;
  std::vector<std::optional<decimal::Decimal>> prices_;
};

}  // namespace kvq::fields
