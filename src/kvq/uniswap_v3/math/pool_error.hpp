#pragma once
// The pool's failures as the engine reports them: a failed require (its texts in
// error.hpp) and the reports of values and wallets the pool refuses.
#include <cstdint>
#include <string>
#include <string_view>

#include "kvq/core/eth_address.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/uniswap_v3/math/error.hpp"

namespace kvq::uniswap_v3 {

// A pool failure as the engine reports it.
inline sim::ErrorReport report(const Error& error) { return sim::ErrorReport::msg(error.message()); }
inline sim::ErrorReport report(std::string_view require_text) {
  return sim::ErrorReport::msg(std::string(require_text));
}

// A liquidity amount of 2^127 or more cannot be a signed liquidity change.
sim::ErrorReport liquidity_change_error(std::string_view amount_text);
// A value from outside (an amount, a block time) that the pool's integers cannot carry.
sim::ErrorReport value_out_of_range(std::string_view what, std::string_view value_text);
// "Wallet {} ({}) is depleted, needed {} more !", `shortfall` being in the smallest units
// of `token`, which has `decimals` decimals; the report carries them as its shortfall.
sim::ErrorReport depleted_wallet(const core::EthAddr& owner, const core::TokenSymbol& token,
                                 const decimal::Decimal& shortfall, std::uint8_t decimals);

}  // namespace kvq::uniswap_v3
