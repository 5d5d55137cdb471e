#include "kvq/engine/builder/unvalued_holdings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

namespace kvq::engine {

void warn_unvalued_backtest_holdings(const config::ConfigVersion& config, const spot::SpotOracle& oracle,
                                     DocumentWarnings& warnings) {
  const auto* backtest = std::get_if<config::BackTestEnv>(&config.simulation_or_backtest_environment);
  if (backtest == nullptr) return;
  const auto priced = [&](const core::TokenSymbol& token) {
    return token == oracle.numeraire() || std::ranges::find(oracle.tokens(), token) != oracle.tokens().end();
  };
  for (std::size_t i = 0; i < config.agents.size(); ++i) {
    for (const auto& [token, amount] : config.agents[i].wallet) {
      if (backtest->token_addresses.contains(token) || priced(token)) continue;
      warnings.add(fmt::format("agents[{}].wallet.{}", i, token),
                   fmt::format("expected a token of the back-test, listed under backtest_environment.token_addresses "
                               "or priced in {} by spot.spot_list: {} is neither, so the agent's holding of it is "
                               "valued 0",
                               oracle.numeraire(), token));
    }
  }
}

}  // namespace kvq::engine
