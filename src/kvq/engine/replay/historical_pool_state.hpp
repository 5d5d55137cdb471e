#pragma once
// A real pool's ticks and active liquidity rebuilt from its open positions. Market
// data gives a position's liquidity as a decimal scaled down by 10^s, s the mean of
// the two tokens' decimals with the remainder dropped; these steps scale it back up
// exactly and cut it to a whole 128-bit liquidity.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_position_row.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "kvq/uniswap_v3/factory/historical_pool.hpp"
#include "kvq/wideint/int128.hpp"

namespace kvq::engine {

// s = (d0 + d1) / 2, remainder dropped: the power of ten of the liquidity factor.
constexpr std::uint32_t liquidity_factor_exponent(std::uint8_t decimals0, std::uint8_t decimals1) noexcept {
  return (std::uint32_t{decimals0} + std::uint32_t{decimals1}) / 2;
}

// trunc(`amount` × 10^`exponent`) as a 128-bit liquidity; a negative value or one
// above 128 bits is `Generic` "Uint conversion error: …".
std::expected<wideint::u128, sim::SimulatorError> position_liquidity(const market_data::BigDecimal& amount,
                                                                     std::uint32_t exponent);

// One record per tick bounding a position, in ascending order: gross liquidity is
// the sum over both bounds, net adds at the lower bound and subtracts at the upper
// one (the lower applied first). A sum that does not fit is "Uint conversion error: …".
std::expected<std::vector<uniswap_v3::HistoricalTick>, sim::SimulatorError> ticks_from_positions(
    std::span<const market_data::UniswapV3PoolTokenidsRowData> rows, std::uint32_t exponent);

// The liquidity of the positions with lower ≤ `tick` < upper.
std::expected<wideint::u128, sim::SimulatorError> active_liquidity_at_tick(
    std::int32_t tick, std::span<const market_data::UniswapV3PoolTokenidsRowData> rows, std::uint32_t exponent);

}  // namespace kvq::engine
