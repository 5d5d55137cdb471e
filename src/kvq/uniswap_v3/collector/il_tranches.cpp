/*
 * Works out what a liquidity change does to a position's tranches without touching the record. An
 * increase yields one new tranche; a decrease walks back from the newest tranche, adding the gain
 * or loss of each part taken to the realised figure. The caller applies the returned update.
 */
#include "kvq/uniswap_v3/collector/il_tranches.hpp"

#include <algorithm>
#include <cmath>

#include "kvq/uniswap_v3/collector/collector_math.hpp"
#include "kvq/uniswap_v3/collector/position_value.hpp"

namespace kvq::uniswap_v3 {

sim::Result<TrancheUpdate> update_il_open_positions(const PositionMetrics& record, wideint::i128 change,
                                                    std::uint8_t decimals0, std::uint8_t decimals1, double price,
                                                    double numeraire_spot) {
  TrancheUpdate update;
  update.abs_pl_num = record.abs_pl_num;
  // A change of 0 (the refresh of every position a swap touches) adds no tranche: an
  // empty tranche changes no figure, and keeping one per refresh grew the state with
  // every swap.
  if (change > 0) update.added = ImpermanentLossOpenPosition{price, static_cast<wideint::u128>(change)};
  if (change >= 0) return update;
  wideint::u128 remaining = 0 - static_cast<wideint::u128>(change);
  const double scale = liquidity_scale(decimals0, decimals1);
  const auto [a, b] = record.sqrt_price_range;
  // Both factors use today's price; only the square-root price, which sets the token mix, differs
  // between now and then.
  const double now = value_factor(price, clamp_to_range(std::sqrt(price), a, b), a, b);
  const auto& tranches = record.il_open_positions;
  while (remaining > 0) {
    // Checked before indexing: here the tranches have run out with liquidity still to remove.
    if (update.taken == tranches.size())
      return std::unexpected(sim::ErrorReport::msg("expected liquidity position but was missing"));
    const ImpermanentLossOpenPosition& newest = tranches[tranches.size() - 1 - update.taken];
    const wideint::u128 taken = std::min(remaining, newest.liquidity);
    remaining -= taken;
    const double scaled = limbs_to_f64(taken) * scale;
    const double then = value_factor(price, clamp_to_range(std::sqrt(newest.price), a, b), a, b);
    update.abs_pl_num += (scaled * now - scaled * then) * numeraire_spot;
    // With tranches of 100 and then 50, removing 70 takes the 50 whole (taken = 1), then 20 of the
    // 100, leaving newest_left = 80.
    if (newest.liquidity > taken) {
      update.newest_left = newest.liquidity - taken;
    } else {
      ++update.taken;
    }
  }
  return update;
}

}  // namespace kvq::uniswap_v3
