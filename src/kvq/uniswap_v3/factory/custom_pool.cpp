/*
 * Builds a pool from a custom entry, whose whole liquidity is one position spanning the full tick
 * range. The helpers turn the decimal amount, price and fee tier into the pool's integer units,
 * and each one that can fail returns an ErrorChain in place of a value. build_custom_pool runs
 * them in sequence, returns at the first error, and passes the collected values to create_pool.
 * largest_full_range_amount runs the liquidity formula backwards and takes no part in the build.
 */
#include "kvq/uniswap_v3/factory/custom_pool.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "kvq/uniswap_v3/actions/price_to_tick.hpp"
#include "kvq/uniswap_v3/factory/pool_creation.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"

namespace kvq::uniswap_v3 {
namespace {

// 2^127 and 2^128, exact in double precision.
constexpr double kTwoPow127 = 170141183460469231731687303715884105728.0;
// Exclusive bound: the largest unsigned 128-bit value is one less.
constexpr double kTwoPow128 = 2.0 * kTwoPow127;
constexpr double kTwoPow24 = 16777216.0;

}  // namespace

std::expected<wideint::u128, ErrorChain> full_range_liquidity(double amount, BalanceUnit unit, double price,
                                                              Pair<std::uint8_t> token_decimals) {
  const double root = std::sqrt(price);
  // In smallest units token0 gives L = a × 10^d0 × √(P × 10^(d1 − d0)), token1 gives a × 10^d1 ÷
  // that root; both leave the same factor 10^((d0 + d1) ÷ 2). For 100 of token0 at price 4 with
  // decimals 18 and 6: 100 × 2 × 10^12 = 2 × 10^14.
  const double whole = unit == BalanceUnit::Token0 ? amount * root : amount / root;
  const double scaled =
      whole * std::pow(10.0, (static_cast<double>(token_decimals.first) + token_decimals.second) / 2.0);
  const double rounded = std::round(scaled);
  // Written as a negated range so that NaN, which fails both comparisons, is refused too; so is
  // the infinity that a token1 amount gives at price zero.
  if (!(rounded >= 0.0 && rounded < kTwoPow128))
    return std::unexpected(
        ErrorChain(fmt::format("Liquidity {} cannot be held in an unsigned 128-bit integer", scaled)));
  return static_cast<wideint::u128>(rounded);
}

double largest_full_range_amount(BalanceUnit unit, double price, Pair<std::uint8_t> token_decimals) {
  const double root = std::sqrt(price);
  const double whole =
      kTwoPow127 / std::pow(10.0, (static_cast<double>(token_decimals.first) + token_decimals.second) / 2.0);
  // At price 4 with decimals 18 and 6, whole is about 1.70e26, so the bound is about 8.5e25 of
  // token0 or 3.4e26 of token1.
  return unit == BalanceUnit::Token0 ? whole / root : whole * root;
}

std::expected<wideint::I24, ErrorChain> starting_tick(double price, Pair<std::uint8_t> token_decimals) {
  const std::int32_t tick = floor_tick_at_price(price, token_decimals.first, token_decimals.second);
  const auto narrowed = wideint::I24::try_from(tick);
  // Signed 24 bits reach 8388607, well past the last tick, so 900000 passes here and is refused by
  // get_sqrt_ratio_at_tick.
  if (!narrowed) return std::unexpected(ErrorChain(wideint::ConversionError{24}.message()));
  return *narrowed;
}

std::expected<std::uint32_t, ErrorChain> fee_from_tier(double fee_tier) {
  const double fee = std::round(fee_tier * 1'000'000.0);
  // Must come before the cast, since converting NaN or an out-of-range double to an integer is
  // undefined behaviour.
  if (!(fee >= 0.0 && fee < kTwoPow24))
    return std::unexpected(ErrorChain(fmt::format("Fee {} cannot be held in an unsigned 24-bit integer", fee)));
  return static_cast<std::uint32_t>(fee);
}

std::expected<UniswapV3, ErrorChain> build_custom_pool(const Pool<UniswapV3CustomState>& entry,
                                                       const CustomPoolStart& start) {
  const UniswapV3CustomState& custom = entry.data;
  const auto liquidity = full_range_liquidity(custom.initial_balance.amount.value.to_f64(), custom.initial_balance.unit,
                                              start.price, start.token_decimals);
  if (!liquidity) return std::unexpected(liquidity.error());
  const auto tick = starting_tick(start.price, start.token_decimals);
  if (!tick) return std::unexpected(tick.error());
  // Taken from the tick and not from start.price, so the pool's square-root price and tick agree
  // exactly.
  const auto sqrt_price = get_sqrt_ratio_at_tick(*tick);
  if (!sqrt_price) return std::unexpected(ErrorChain(sqrt_price.error().message()));
  const auto fee = fee_from_tier(custom.fee_tier.value.to_f64());
  if (!fee) return std::unexpected(fee.error());
  // Keeps the signed cast below in range: i128 ends at 2^127 − 1, while full_range_liquidity
  // accepts values up to 2^128.
  if (*liquidity >= wideint::u128{1} << 127) return std::unexpected(ErrorChain("liquidity overflow"));

  const auto net = static_cast<wideint::i128>(*liquidity);
  std::map<std::int32_t, Tick> ticks;
  // The net amounts cancel: liquidity enters as the price rises through the lowest tick and leaves
  // at the highest.
  ticks.emplace(MIN_TICK.value(), Tick{.liquidity_gross = *liquidity, .liquidity_net = net, .initialized = true});
  ticks.emplace(MAX_TICK.value(), Tick{.liquidity_gross = *liquidity, .liquidity_net = -net, .initialized = true});
  return create_pool(PoolSetup{.id = entry.pool_name,
                               .tokens = {custom.symbol_token0, custom.symbol_token1},
                               .token_decimals = start.token_decimals,
                               .fee = *fee,
                               .tick_spacing = wideint::I24(1),
                               .sqrt_price_x96 = *sqrt_price,
                               .tick = *tick,
                               .liquidity = *liquidity,
                               .ticks = std::move(ticks),
                               .start_timestamp = start.start_timestamp,
                               .start_block = start.start_block});
}

}  // namespace kvq::uniswap_v3
