/*
 * Goes through the agents' wallets and adds a warning for a holding whose token the oracle does
 * not price. The check against the oracle comes first; for a token that fails it, the reason is
 * worded by whether the environment is a back-test or a simulation, and an empty reason adds
 * nothing.
 */
#include "kvq/engine/builder/unvalued_holdings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <variant>

namespace kvq::engine {
namespace {

// Why a token the oracle cannot price is not valued, as a warning says it; empty when
// the run values it all the same (a back-test's token with an address).
std::string unvalued_reason(const core::TokenSymbol& token, const config::ConfigVersion& config,
                            const spot::SpotOracle& oracle) {
  // Null when the variant holds something other than a back-test, which the wording then treats as
  // a simulation.
  const auto* backtest = std::get_if<config::BackTestEnv>(&config.simulation_or_backtest_environment);
  if (backtest == nullptr)
    return fmt::format(
        "expected a token priced in {} by spot.spot_list: {} is not, so the agent's holding of it "
        "is left out of every figure of the agent's worth and has no series",
        oracle.numeraire(), token);
  if (backtest->token_addresses.contains(token)) return {};
  return fmt::format(
      "expected a token of the back-test, listed under backtest_environment.token_addresses or priced "
      "in {} by spot.spot_list: {} is neither, so the agent's holding of it is valued 0",
      oracle.numeraire(), token);
}

}  // namespace

void warn_unvalued_holdings(const config::ConfigVersion& config, const spot::SpotOracle& oracle,
                            DocumentWarnings& warnings) {
  const auto priced = [&](const core::TokenSymbol& token) {
    // The numeraire counts as priced whether or not the oracle's token list holds it.
    return token == oracle.numeraire() || std::ranges::find(oracle.tokens(), token) != oracle.tokens().end();
  };
  for (std::size_t i = 0; i < config.agents.size(); ++i) {
    for (const auto& [token, amount] : config.agents[i].wallet) {
      if (priced(token)) continue;
      std::string reason = unvalued_reason(token, config, oracle);
      // Agents count from zero, so the second agent's holding of ABC is reported at
      // agents[1].wallet.ABC.
      if (!reason.empty()) warnings.add(fmt::format("agents[{}].wallet.{}", i, token), std::move(reason));
    }
  }
}

}  // namespace kvq::engine
