/*
 * Turns positions, whose liquidity comes as a scaled-down decimal, into per-tick records and into
 * the liquidity in range at a tick. Both results convert amounts through position_liquidity, which
 * cuts each one to a whole number before it is summed, so they agree when given the same rows and
 * exponent. Sums are checked for overflow as they grow, and the first failure ends the work with a
 * conversion error.
 */
#include "kvq/engine/replay/historical_pool_state.hpp"

#include <map>
#include <string>

#include "kvq/wideint/conversion_error.hpp"

namespace kvq::engine {
namespace {

sim::SimulatorError uint_conversion(const std::string& reason) {
  return sim::SimulatorError::generic("Uint conversion error: " + reason);
}

sim::SimulatorError too_wide() { return uint_conversion(wideint::ConversionError{128}.message()); }

std::expected<void, sim::SimulatorError> add_to(wideint::u128& sum, wideint::u128 value) {
  // On overflow the builtin still stores the wrapped result in `sum`, so a caller must drop its
  // sum once this fails.
  if (__builtin_add_overflow(sum, value, &sum)) return std::unexpected(too_wide());
  return {};
}

// Net liquidity moves by ±L with L below 2^128: the step itself may not fit 128
// signed bits, nor may the sum.
std::expected<void, sim::SimulatorError> move_net(wideint::i128& net, wideint::u128 liquidity, bool add) {
  wideint::i128 step = 0;
  // Adding a signed zero is a checked conversion from unsigned to signed: 2^127 − 1 passes, 2^127
  // fails.
  if (__builtin_add_overflow(liquidity, wideint::i128{0}, &step)) return std::unexpected(too_wide());
  const bool overflow = add ? __builtin_add_overflow(net, step, &net) : __builtin_sub_overflow(net, step, &net);
  if (overflow) return std::unexpected(too_wide());
  return {};
}

}  // namespace

std::expected<wideint::u128, sim::SimulatorError> position_liquidity(const market_data::BigDecimal& amount,
                                                                     std::uint32_t exponent) {
  if (amount.digits == "0") return wideint::u128{0};
  // The whole part of digits × 10^(exponent − scale): that many leading digits,
  // padded with zeros when the scale is smaller than the exponent.
  const std::int64_t whole_digits = static_cast<std::int64_t>(amount.digits.size()) + exponent - amount.scale;
  // Digits "12345" with scale 3 stand for 12.345: exponent 1 leaves 5 + 1 − 3 = 3 digits, so 123,
  // and exponent 6 leaves 8, so 12345000. This test precedes the sign test, so a negative amount
  // that cuts to zero gives zero, not an error.
  if (whole_digits <= 0) return wideint::u128{0};
  if (amount.negative) return std::unexpected(uint_conversion("the value is negative"));
  wideint::u128 value = 0;
  for (std::int64_t i = 0; i < whole_digits; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const unsigned digit = index < amount.digits.size() ? static_cast<unsigned>(amount.digits[index] - '0') : 0U;
    if (__builtin_mul_overflow(value, wideint::u128{10}, &value) || __builtin_add_overflow(value, digit, &value))
      return std::unexpected(too_wide());
  }
  return value;
}

std::expected<std::vector<uniswap_v3::HistoricalTick>, sim::SimulatorError> ticks_from_positions(
    std::span<const market_data::UniswapV3PoolTokenidsRowData> rows, std::uint32_t exponent) {
  std::map<std::int32_t, uniswap_v3::HistoricalTick> ticks;
  const auto apply = [&](std::int32_t index, wideint::u128 liquidity,
                         bool lower) -> std::expected<void, sim::SimulatorError> {
    // Positions that share a bound meet in one record, which starts with zero sums. With liquidity
    // 100 over [-60, 60) and 40 over [60, 120), tick 60 ends with gross 140 and net -100 + 40 =
    // -60.
    auto [it, inserted] = ticks.try_emplace(index, uniswap_v3::HistoricalTick{.tick = index});
    if (auto added = add_to(it->second.liquidity_gross, liquidity); !added) return added;
    return move_net(it->second.liquidity_net, liquidity, lower);
  };
  for (const auto& row : rows) {
    const auto liquidity = position_liquidity(row.lp_amount, exponent);
    if (!liquidity) return std::unexpected(liquidity.error());
    if (auto applied = apply(row.tick_lower, *liquidity, true); !applied) return std::unexpected(applied.error());
    if (auto applied = apply(row.tick_upper, *liquidity, false); !applied) return std::unexpected(applied.error());
  }
  std::vector<uniswap_v3::HistoricalTick> out;
  out.reserve(ticks.size());
  // The map is walked in key order, which gives the ascending ticks.
  for (auto& [index, tick] : ticks) out.push_back(std::move(tick));
  return out;
}

std::expected<wideint::u128, sim::SimulatorError> active_liquidity_at_tick(
    std::int32_t tick, std::span<const market_data::UniswapV3PoolTokenidsRowData> rows, std::uint32_t exponent) {
  wideint::u128 active = 0;
  for (const auto& row : rows) {
    // The upper bound is excluded: at tick 60 a position over [-60, 60) is out and one over [60,
    // 120) is in. Amounts out of range are not even converted, so they cannot fail here.
    if (!(row.tick_lower <= tick && tick < row.tick_upper)) continue;
    const auto liquidity = position_liquidity(row.lp_amount, exponent);
    if (!liquidity) return std::unexpected(liquidity.error());
    if (auto added = add_to(active, *liquidity); !added) return std::unexpected(added.error());
  }
  return active;
}

}  // namespace kvq::engine
