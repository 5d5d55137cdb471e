/*
 * Replays a swap step by step to add up its fees, working on local copies of the collector's
 * price, tick and liquidity. Each round finds the next tick boundary, lets compute_swap_step move
 * the price towards it or the limit, books the fee and, if the boundary was reached, applies its
 * net liquidity before the next round. The loop ends when the price meets the limit or the
 * specified amount is used up.
 */
#include "kvq/uniswap_v3/collector/fees_calculator.hpp"

#include "kvq/base/try.hpp"
#include "kvq/uniswap_v3/math/detail/narrowing.hpp"
#include "kvq/uniswap_v3/math/liquidity_math.hpp"
#include "kvq/uniswap_v3/math/pool_error.hpp"
#include "kvq/uniswap_v3/math/swap_math.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"

namespace kvq::uniswap_v3 {

using wideint::I24;
using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

namespace {

// Step amounts never reach 2^255 for a valid swap; one that does is a broken invariant.
I256 to_signed(const U256& value) {
  if (value.bit_width() > 255) [[unlikely]]
    detail::conversion_failed(wideint::ConversionError{256});
  return I256::from_bits(value);
}

// C++ division rounds towards zero, but ticks below 0 must round down: -61 over 60 gives -1 with a
// remainder, so -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

}  // namespace

std::pair<I24, bool> next_initialized_tick_in_map(const TickNets& ticks, I24 tick, I24 spacing, bool lte) {
  // The key just before the first one above `tick` is the greatest at or below it; when the first
  // one above is begin(), there is none.
  const auto above = ticks.upper_bound(tick);  // first key > tick
  const auto nearest = lte ? (above == ticks.begin() ? ticks.end() : std::prev(above)) : above;
  return next_initialized_tick_in_word(nearest != ticks.end() ? std::optional(nearest->first) : std::nullopt, tick,
                                       spacing, lte);
}

std::pair<I24, bool> next_initialized_tick_in_word(std::optional<I24> nearest, I24 tick, I24 spacing, bool lte) {
  const std::int64_t step = spacing.value();
  const std::int64_t compressed = floor_div(tick.value(), step);
  if (lte) {
    // Clearing the low 8 bits gives the start of the word. With spacing 60, tick 1000 compresses
    // to 16 and the edge is 0; tick -61 compresses to -2 and the edge is -256 × 60 = -15360.
    const std::int64_t lowest = (compressed & ~std::int64_t{255}) * step;
    if (nearest && nearest->value() >= lowest) return {*nearest, true};
    return {detail::narrow_to_i24(lowest), false};
  }
  // The search starts one spacing up, so from compressed 255 it moves into the next word: 256 |
  // 255 = 511.
  const std::int64_t highest = ((compressed + 1) | std::int64_t{255}) * step;
  if (nearest && nearest->value() <= highest) return {*nearest, true};
  return {detail::narrow_to_i24(highest), false};
}

sim::Result<U256> compute_swap_fees(const UniswapV3MetricsCollector& collector, bool zero_for_one,
                                    const I256& amount_specified, const U160& sqrt_price_limit_x96) {
  if (amount_specified.is_zero()) return U256{};
  if (collector.tick_spacing.value() <= 0)
    return std::unexpected(sim::ErrorReport::msg("tick spacing must be positive to replay a swap"));

  // The sign chooses the mode: positive is an exact input, negative an exact output.
  const bool exact_input = !amount_specified.is_negative();
  I256 remaining = amount_specified;
  U160 price = collector.last_sqrt_price_x96;
  I24 tick = collector.last_tick;
  u128 liquidity = collector.last_liquidity;
  U256 fees;

  while (price != sqrt_price_limit_x96) {
    const U160 step_start = price;
    auto [next, initialized] =
        next_initialized_tick_in_map(collector.ticks_liquidity_net, tick, collector.tick_spacing, zero_for_one);
    // A word's edge can lie beyond the tick limits, where no price exists.
    if (next < MIN_TICK) next = MIN_TICK;
    if (next > MAX_TICK) next = MAX_TICK;
    auto next_price = get_sqrt_ratio_at_tick(next);
    if (!next_price) return std::unexpected(report(next_price.error()));
    // The step aims at whichever comes first in the direction of travel, the boundary or the
    // limit.
    const bool use_limit = zero_for_one ? *next_price < sqrt_price_limit_x96 : *next_price > sqrt_price_limit_x96;
    auto step =
        compute_swap_step(price, use_limit ? sqrt_price_limit_x96 : *next_price, liquidity, remaining, collector.fee);
    if (!step) return std::unexpected(report(step.error()));
    price = step->sqrt_ratio_next_x96;
    fees = fees + step->fee_amount;
    // Both modes move towards zero: an input shrinks by what was paid including the fee, a
    // negative output grows by what was received.
    remaining = exact_input ? remaining - to_signed(step->amount_in + step->fee_amount)
                            : remaining + to_signed(step->amount_out);

    if (price == *next_price) {
      if (initialized) {
        const auto found = collector.ticks_liquidity_net.find(next);
        wideint::i128 net = found != collector.ticks_liquidity_net.end() ? found->second : 0;
        // The stored net applies to an upward crossing, so going down it is negated, through
        // unsigned because negating the most negative value would overflow.
        if (zero_for_one) net = static_cast<wideint::i128>(0 - static_cast<u128>(net));
        liquidity = KVQ_TRY(add_delta(liquidity, net));
      }
      // Going down, the search includes its starting tick, so it must restart one below or it
      // would find the same boundary again. Going up it starts strictly above, so the boundary
      // itself will do.
      tick = zero_for_one ? I24(next.value() - 1) : next;
    } else if (price != step_start) {
      // As the pool's own loop: a step that left the price where it was keeps the tick,
      // which may sit one below a boundary just crossed downwards.
      auto at = get_tick_at_sqrt_ratio(price);
      if (!at) return std::unexpected(report(at.error()));
      tick = *at;
    }
    if (remaining.is_zero()) break;
  }
  return fees;
}

}  // namespace kvq::uniswap_v3
