#pragma once
// A pool set up from the document (a custom state): the two tokens, a fee tier and an
// amount of one token, at a starting price read from the spot oracle. Its whole
// liquidity is one full-range position that no wallet holds, sized so that the
// position holds `amount` of the counted token at the price; the pool starts at the
// lower boundary price of the tick that holds the price, with tick spacing 1.
#include <cstdint>
#include <expected>

#include "kvq/base/error_chain.hpp"
#include "kvq/sim/utc_time.hpp"
#include "kvq/uniswap_v3/factory/protocol_config.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"
#include "kvq/uniswap_v3/types/pair.hpp"

namespace kvq::uniswap_v3 {

// What the document does not say: the tokens' decimals, the price of one whole
// token0 in whole token1, and when the pool starts.
struct CustomPoolStart {
  Pair<std::uint8_t> token_decimals{};
  double price = 0.0;
  sim::UtcTime start_timestamp{};
  std::uint64_t start_block = 0;
};

// In double precision: a × √P (unit token0) or a ÷ √P (unit token1), times
// 10^((d0 + d1) ÷ 2), rounded half up. NaN, negative and 2^128 or more are refused
// (an absent amount is NaN; so is the root of a negative price).
std::expected<wideint::u128, ErrorChain> full_range_liquidity(double amount, BalanceUnit unit, double price,
                                                              Pair<std::uint8_t> token_decimals);

// The largest amount of the counted token whose full-range liquidity the pool can
// hold (below 2^127, as build_custom_pool requires) at the price: the bound of
// full_range_liquidity's formula solved for the amount.
double largest_full_range_amount(BalanceUnit unit, double price, Pair<std::uint8_t> token_decimals);

// The tick that holds the price (floor_tick_at_price), refused when it does not fit
// 24 bits; not clamped, so a tick beyond ±887272 fails later with "T".
std::expected<wideint::I24, ErrorChain> starting_tick(double price, Pair<std::uint8_t> token_decimals);

// fee_tier × 1 000 000 rounded half up (0.003 gives 3000); NaN (an absent tier) and
// values outside 24 bits are refused (a fee of 100 % or more is the pool's to refuse).
std::expected<std::uint32_t, ErrorChain> fee_from_tier(double fee_tier);

// The pool of one custom entry: the liquidity, the starting tick and its "T", the
// fee, then "liquidity overflow" for a liquidity of 2^127 or more (its negation
// must fit a signed 128-bit liquidity change); ticks −887272 and 887272 carry it.
std::expected<UniswapV3, ErrorChain> build_custom_pool(const Pool<UniswapV3CustomState>& entry,
                                                       const CustomPoolStart& start);

}  // namespace kvq::uniswap_v3
