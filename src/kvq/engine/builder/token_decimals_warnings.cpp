/*
 * Looks up each token listed in a simulation's `tokens_info` and warns where the written decimals
 * differ from those found, leaving the configuration as it is.
 */
#include "kvq/engine/builder/token_decimals_warnings.hpp"

#include <fmt/format.h>

#include "kvq/config/nearest_name.hpp"

namespace kvq::engine {

void warn_of_unused_decimals(const config::ConfigVersion& config, wallet::TokenInfoLookup& tokens,
                             DocumentWarnings& warnings) {
  const auto* simulation = std::get_if<config::SimulationEnv>(&config.simulation_or_backtest_environment);
  // A back-test holds the other environment, so it has no entries to compare here.
  if (simulation == nullptr) return;
  for (const auto& [written, detail] : simulation->tokens_info) {
    const auto symbol = core::TokenSymbol::create(written);
    if (!symbol) continue;
    const auto metadata = wallet::fetch_token_metadata(*symbol, tokens);
    // A failed lookup is passed over in silence, as are equal decimals; 18 written for a token
    // found with 6 gives a warning.
    if (!metadata || metadata->decimals == detail.decimals.value) continue;
    warnings.add(
        fmt::format("simulation_environment.tokens_info.{}.decimals", config::shown_name(written)),
        fmt::format("expected the decimals the run uses for {}, {}: {} is not used, every amount of the "
                    "token is counted in {} decimals",
                    config::shown_name(written), metadata->decimals, detail.decimals.value, metadata->decimals));
  }
}

}  // namespace kvq::engine
