/*
 * Keeps a position's liquidity as a stack of tranches with their entry prices and books profit or
 * loss as they are removed, newest first. With tranches of 3 and then 4, a change of -5 takes the
 * whole 4, then 1 from the 3, leaving 2.
 */
#include "kvq/uniswap_v3/il_tranches.hpp"

#include <algorithm>
#include <cmath>

#include "kvq/uniswap_v3/collector_math.hpp"
#include "kvq/uniswap_v3/position_value.hpp"

namespace kvq::uniswap_v3 {

sim::Result<void> update_il_open_positions(PositionMetrics& record, wideint::i128 change, std::uint8_t decimals0,
                                           std::uint8_t decimals1, double price, double numeraire_spot) {
  if (change >= 0) {
    record.il_open_positions.push_back({price, static_cast<wideint::u128>(change)});
    return {};
  }
  // Negated as unsigned, since the lowest i128 has no positive counterpart.
  wideint::u128 remaining = 0 - static_cast<wideint::u128>(change);
  const double scale = liquidity_scale(decimals0, decimals1);
  const auto [a, b] = record.sqrt_price_range;
  // The same for each tranche, so it is computed once before the loop.
  const double now = value_factor(price, clamp_to_range(std::sqrt(price), a, b), a, b);
  auto& tranches = record.il_open_positions;
  while (remaining > 0) {
    if (tranches.empty()) return std::unexpected(sim::ErrorReport::msg("expected liquidity position but was missing"));
    ImpermanentLossOpenPosition& last = tranches.back();
    const wideint::u128 taken = std::min(remaining, last.liquidity);
    remaining -= taken;
    const double scaled = limbs_to_f64(taken) * scale;
    // Holdings fixed at the entry price, valued at today's price.
    const double then = value_factor(price, clamp_to_range(std::sqrt(last.price), a, b), a, b);
    record.abs_pl_num += (scaled * now - scaled * then) * numeraire_spot;
    if (last.liquidity > taken) {
      last.liquidity -= taken;
    } else {
      tranches.pop_back();
    }
  }
  return {};
}

}  // namespace kvq::uniswap_v3
