/*
 * Builds the reports of refusals that have no require code, from values the caller supplies. A
 * depleted wallet's report carries its figures twice, as words and as a structured shortfall.
 */
#include "kvq/uniswap_v3/math/pool_error.hpp"

#include <fmt/format.h>

#include "kvq/sim/wallet_shortfall.hpp"

namespace kvq::uniswap_v3 {

sim::ErrorReport liquidity_change_error(std::string_view amount_text) {
  return sim::ErrorReport::msg(fmt::format("Liquidity amount {} does not fit a signed 128-bit change", amount_text));
}

sim::ErrorReport value_out_of_range(std::string_view what, std::string_view value_text) {
  return sim::ErrorReport::msg(fmt::format("The {} {} is too large for the pool", what, value_text));
}

sim::ErrorReport depleted_wallet(const core::EthAddr& owner, const core::TokenSymbol& token,
                                 const decimal::Decimal& shortfall, std::uint8_t decimals) {
  // The text shows the shortfall in smallest units, unscaled; decimals goes only into the attached
  // WalletShortfall, where a reader can use it to scale the amount.
  return sim::ErrorReport::msg(fmt::format("Wallet {} ({}) is depleted, needed {} more !", owner.checksummed(),
                                           token.as_str(), shortfall.to_string()))
      .with_shortfall(sim::WalletShortfall{owner, token, shortfall, decimals});
}

}  // namespace kvq::uniswap_v3
