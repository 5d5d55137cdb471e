/*
 * Turns market data about a real pool into the input of create_pool, narrowing the wide values to
 * the widths the pool keeps. The checks run in a fixed order: token symbols, fee, spacing, price,
 * tick and then the tick rows, and the first failure is returned as an error chain. Limits other
 * than width, such as a zero spacing or a price outside the v3 range, are left to create_pool,
 * which receives the finished setup.
 */
#include "kvq/uniswap_v3/factory/historical_pool.hpp"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "kvq/core/token_symbol.hpp"
#include "kvq/uniswap_v3/factory/pool_creation.hpp"
#include "kvq/wideint/conversion_error.hpp"
#include "kvq/wideint/uint160.hpp"

namespace kvq::uniswap_v3 {
namespace {

// The message is rebuilt from the bit width alone, and the context then says which value of which
// pool failed.
ErrorChain does_not_fit(unsigned bits, std::string what, const core::IdentifierOrAddr& pool_name) {
  return std::move(ErrorChain(wideint::ConversionError{bits}.message())
                       .context(fmt::format("{} of pool {}", what, pool_name.as_str())));
}

std::expected<core::TokenSymbol, ErrorChain> token_symbol(const std::optional<std::string>& symbol, int index,
                                                          const core::IdentifierOrAddr& pool_name) {
  if (!symbol)
    return std::unexpected(
        ErrorChain(fmt::format("Protocol {} info has no token{} symbol", pool_name.as_str(), index)));
  auto parsed = core::TokenSymbol::create(*symbol);
  if (!parsed) return std::unexpected(ErrorChain::of(parsed.error()));
  return std::move(*parsed);
}

}  // namespace

std::expected<std::uint32_t, ErrorChain> fee_from_percentage(const decimal::Decimal& fee_tier) {
  const decimal::Decimal fee = fee_tier * decimal::Decimal::from_u64(10'000);
  // The integer below is unsigned and cannot carry a sign, so a negative product is refused first,
  // and NaN has no digits to take.
  if (fee.is_nan() || fee.is_negative())
    return std::unexpected(ErrorChain(fmt::format("Fee tier {} gives no fee", fee_tier.to_string())));
  wideint::u128 whole = fee.mantissa();
  // Each unit of scale is one digit after the decimal point, so every division drops one: mantissa
  // 30009 at scale 1 stands for 3000.9 and ends as 3000.
  for (std::uint32_t i = 0; i < fee.scale(); ++i) whole /= 10;
  // The bound is 16 777 216, so the cast below loses nothing. A fee from 1 000 000 up to that
  // bound passes here and is refused by check_pool_fee inside create_pool.
  if (whole >= wideint::u128{1} << 24) return std::unexpected(ErrorChain(wideint::ConversionError{24}.message()));
  return static_cast<std::uint32_t>(whole);
}

std::expected<UniswapV3, ErrorChain> build_historical_pool(const core::IdentifierOrAddr& pool_name,
                                                           const HistoricalPoolData& data, sim::UtcTime start_timestamp,
                                                           std::uint64_t start_block) {
  auto token0 = token_symbol(data.token0_symbol, 0, pool_name);
  if (!token0) return std::unexpected(std::move(token0.error()));
  auto token1 = token_symbol(data.token1_symbol, 1, pool_name);
  if (!token1) return std::unexpected(std::move(token1.error()));
  const auto fee = fee_from_percentage(data.fee_tier);
  if (!fee) return std::unexpected(ErrorChain(fee.error()).context(fmt::format("Fee of pool {}", pool_name.as_str())));
  const auto spacing = wideint::I24::try_from(data.tick_spacing);
  if (!spacing) return std::unexpected(does_not_fit(24, "Tick spacing", pool_name));
  const auto sqrt_price = wideint::U160::try_from(data.sqrt_price_x96);
  if (!sqrt_price) return std::unexpected(does_not_fit(160, "Square-root price", pool_name));
  // The data holds the tick in 32 bits and the pool in 24, so it is narrowed like the values
  // before it.
  const auto tick = wideint::I24::try_from(data.tick);
  if (!tick) return std::unexpected(does_not_fit(24, "Tick", pool_name));

  std::map<std::int32_t, Tick> ticks;
  for (const HistoricalTick& row : data.ticks) {
    // One row that does not fit refuses the whole pool; skipping it would leave out its liquidity
    // change.
    const auto index = wideint::I24::try_from(row.tick);
    if (!index) return std::unexpected(does_not_fit(24, "A tick", pool_name));
    ticks.insert_or_assign(index->value(), Tick{.liquidity_gross = row.liquidity_gross,
                                                .liquidity_net = row.liquidity_net,
                                                .fee_growth_outside_x128 = row.fee_growth_outside_x128,
                                                .initialized = true});
  }
  // The symbols and ticks are locals and can be moved out, while the name is the caller's and is
  // copied.
  return create_pool(PoolSetup{.id = pool_name,
                               .tokens = {std::move(*token0), std::move(*token1)},
                               .token_decimals = data.token_decimals,
                               .fee = *fee,
                               .tick_spacing = *spacing,
                               .sqrt_price_x96 = *sqrt_price,
                               .tick = *tick,
                               .liquidity = data.liquidity,
                               .ticks = std::move(ticks),
                               .start_timestamp = start_timestamp,
                               .start_block = start_block});
}

}  // namespace kvq::uniswap_v3
