// The swap's loop over initialised ticks: each step priced by the swap math, its amounts
// summed, its fee shared with the protocol and spread over the liquidity, and the ticks
// it reaches crossed. A file of its own, so that the compiler weighs what it inlines here
// against the loop alone, and the loop against nothing else.
#include "kvq/uniswap_v3/operations/detail/swap_steps.hpp"

#include <fmt/format.h>

#include <array>
#include <iterator>
#include <limits>

#include "kvq/base/expects.hpp"
#include "kvq/base/force_inline.hpp"
#include "kvq/base/try.hpp"
#include "kvq/wideint/division.hpp"
#include "kvq/wideint/long_division.hpp"
#include "kvq/wideint/u128_quotient.hpp"

#include "kvq/uniswap_v3/collector/fees_calculator.hpp"
#include "kvq/uniswap_v3/math/detail/accumulator_math.hpp"
#include "kvq/uniswap_v3/math/detail/narrowing.hpp"
#include "kvq/uniswap_v3/math/detail/swap_step_paths.hpp"
#include "kvq/uniswap_v3/math/detail/wide_operands.hpp"
#include "kvq/uniswap_v3/math/full_math.hpp"
#include "kvq/uniswap_v3/math/liquidity_math.hpp"
#include "kvq/uniswap_v3/math/pool_error.hpp"
#include "kvq/uniswap_v3/math/swap_math.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/operations/collector_updates.hpp"
#include "kvq/uniswap_v3/operations/detail/pool_operations.hpp"
#include "kvq/uniswap_v3/state/detail/nearby_find.hpp"
#include "kvq/uniswap_v3/state/tick_bitmap.hpp"

namespace kvq::uniswap_v3::detail {

using wideint::i128;
using wideint::I24;
using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

namespace {

[[gnu::cold, gnu::noinline]] sim::ErrorReport swap_amount_out_of_range(const U256& value) {
  return value_out_of_range("swap amount", wideint::to_string(value));
}

[[gnu::cold, gnu::noinline]] sim::ErrorReport sum_overflow() { return report(Error(MathError::overflow())); }

// An unsigned step amount as a signed one; 2^255 and more cannot be. Its failure apart,
// so that the loop's every step does not pay for building one. A step's amounts come as
// 128-bit values from the narrow path and as 256-bit ones otherwise; the former always
// fit.
KVQ_FORCE_INLINE inline sim::Result<I256> to_signed(const U256& value) {
  if (value.limbs[3] >> 63 != 0) [[unlikely]]
    return std::unexpected(swap_amount_out_of_range(value));
  return I256::from_bits(value);
}
KVQ_FORCE_INLINE inline sim::Result<I256> to_signed(u128 value) { return I256::from_bits(U256::from_u128(value)); }

// What a step pays in, its fee included, as a signed amount.
KVQ_FORCE_INLINE inline sim::Result<I256> to_signed_with_fee(const U256& amount_in, const U256& fee) {
  return to_signed(amount_in + fee);
}
KVQ_FORCE_INLINE inline sim::Result<I256> to_signed_with_fee(u128 amount_in, u128 fee) {
  const u128 sum = amount_in + fee;
  return I256::from_bits(U256::from_limbs(static_cast<std::uint64_t>(sum), static_cast<std::uint64_t>(sum >> 64),
                                          sum < amount_in ? 1 : 0, 0));
}

KVQ_FORCE_INLINE inline U256 to_u256(const U256& value) { return value; }
KVQ_FORCE_INLINE inline U256 to_u256(u128 value) { return U256::from_u128(value); }

// The protocol's share of a step's fee, 1 / `fee_protocol` of it, taken out of the fee.
sim::Result<u128> take_protocol_share(U256& fee, std::uint8_t fee_protocol) {
  const U256 delta = fee / U256::from_u128(fee_protocol);
  fee = fee - delta;
  if (delta.bit_width() > 128) return std::unexpected(value_out_of_range("protocol fee", wideint::to_string(delta)));
  return delta.low128();
}
sim::Result<u128> take_protocol_share(u128& fee, std::uint8_t fee_protocol) {
  const u128 delta = fee / fee_protocol;
  fee -= delta;
  return delta;
}

// The running sums change in place: a sum returned and assigned would pass through a
// temporary and the result's storage at every step. An overflow leaves `sum` wrapped,
// and the swap failing.
KVQ_FORCE_INLINE inline sim::Result<void> add_checked(I256& sum, const I256& b) {
  const bool was_negative = sum.is_negative();
  sum += b;
  // Overflow when both operands share a sign that the sum lacks.
  if (was_negative == b.is_negative() && sum.is_negative() != was_negative) [[unlikely]]
    return std::unexpected(sum_overflow());
  return {};
}

// sum + -b for a non-negative b, which always has a negation: the same sum and the same
// failure, without forming the negation.
KVQ_FORCE_INLINE inline sim::Result<void> subtract_checked(I256& sum, const I256& b) {
  const bool was_negative = sum.is_negative();
  sum -= b;
  // Overflow when a negative operand less a positive one leaves no longer negative.
  if (was_negative && !b.is_zero() && !sum.is_negative()) [[unlikely]]
    return std::unexpected(sum_overflow());
  return {};
}

// fee × 2^128 ÷ liquidity, rounded down. A fee below the liquidity, the common case,
// leaves a quotient below 2^128, which hardware divides give; any other fee below 2^128
// shifts into 256 bits, which a narrow division finishes; a larger one takes the
// full-width path.
KVQ_FORCE_INLINE inline sim::Result<U256> growth_per_liquidity(u128 fee, u128 liquidity) {
  if (const auto small = wideint::divide_to_u128<128>(limbs_of(fee), limbs_of(liquidity)))
    return U256::from_u128(small->quot);
  const std::array<std::uint64_t, 4> shifted{0, 0, static_cast<std::uint64_t>(fee),
                                             static_cast<std::uint64_t>(fee >> 64)};
  return wideint::divide_to_u256(shifted, limbs_of(liquidity)).quot;
}
sim::Result<U256> growth_per_liquidity(const U256& fee, u128 liquidity) {
  if (fee.fits_u128()) return growth_per_liquidity(fee.low128(), liquidity);
  auto grown = mul_div(fee, Q128, U256::from_u128(liquidity));
  if (!grown) return std::unexpected(report(Error(grown.error())));
  return *grown;
}

// The tick's outside accumulators flipped to the other side of the global fee growths,
// `growth` the input token's and `fixed` the other's.
template <bool ZeroForOne>
KVQ_FORCE_INLINE inline void flip_outside(Tick& record, const U256& growth, const U256& fixed,
                                          const U160& seconds_per_liquidity, std::int64_t tick_cumulative,
                                          std::uint32_t time) {
  Pair<U256>& outside = record.fee_growth_outside_x128;
  outside.first = (ZeroForOne ? growth : fixed) - outside.first;
  outside.second = (ZeroForOne ? fixed : growth) - outside.second;
  record.seconds_per_liquidity_outside_x128 =
      wrapping_sub(seconds_per_liquidity, record.seconds_per_liquidity_outside_x128);
  record.tick_cumulative_outside = detail::sub56(tick_cumulative, record.tick_cumulative_outside);
  record.seconds_outside = time - record.seconds_outside;
}

// The tick crossed: its outside accumulators flipped, in place where it has a record
// (looked up from the one crossed before, `at`), and a zero record flipped and stored
// otherwise; returns its net liquidity. Inline: a call at every crossing would cost
// more than the flip.
template <bool ZeroForOne>
KVQ_FORCE_INLINE inline i128 cross_tick(PoolWriter& state, std::int32_t tick, PoolWriter::TickEntry& at,
                                        const U256& growth, const U256& fixed, const U160& seconds_per_liquidity,
                                        std::int64_t tick_cumulative, std::uint32_t time) {
  if (Tick* stored = state.change_tick<ZeroForOne>(tick, at)) {
    flip_outside<ZeroForOne>(*stored, growth, fixed, seconds_per_liquidity, tick_cumulative, time);
    return stored->liquidity_net;
  }
  Tick record;
  flip_outside<ZeroForOne>(record, growth, fixed, seconds_per_liquidity, tick_cumulative, time);
  state.put_tick(tick, record);
  return record.liquidity_net;
}

// Follows the pool's loop over the collector's mirror, which the loop leaves as it is:
// whether a replay of the swap over the mirror would take exactly the pool's steps, and
// so find the fee the loop found. Larger spacings are left to the replay, whose word
// edges could then leave the 24-bit range.
//
// The mirror's key nearest the pool's tick in the swap's direction is kept from step to
// step, with its value: the tick moves one way, so the crossing, which reads its net
// there, steps past it at once (the tick it leaves the pool at lies beyond it), and a
// step walks only where the tick moved past keys without crossing them. Past the
// mirror's last key the value is one no tick has, below (lte) or above every tick, so
// that a step compares values alone. Should the tick ever move back, the cursor would be
// stale: the replay decides then.
template <bool Lte>
class MirrorCheck {
 public:
  static constexpr std::int32_t kLargestSpacing = 16384;

  MirrorCheck(const UniswapV3MetricsCollector& mirror, const PoolParams& pool, const Slot0& start, u128 liquidity)
      : nets_(&mirror.ticks_liquidity_net),
        tick_(start.tick.value()),
        same_(pool.tick_spacing.value() > 0 && pool.tick_spacing.value() <= kLargestSpacing &&
              mirror.tick_spacing == pool.tick_spacing && mirror.fee == pool.fee &&
              mirror.last_sqrt_price_x96 == start.sqrt_price_x96 && mirror.last_tick == start.tick &&
              mirror.last_liquidity == liquidity) {
    nearest_ = nearest_to(start.tick);
    read_key();
  }

  // The pool's next initialised tick from `tick` (before clamping to the tick range).
  void step(I24 tick, I24 next, bool initialized) {
    if (!same_) return;
    const std::int32_t at = tick.value();
    if (Lte ? at > tick_ : at < tick_) {
      same_ = false;
      return;
    }
    tick_ = at;
    while (Lte ? key_ > at : key_ <= at) advance();
    // The walk kept the cursor in step with the mirror, which the loop leaves as it is.
    KVQ_EXPECTS(nearest_ == nearest_to(tick));
    // The replay searches the same word as the pool, bounded the same way, for the key
    // nearest the tick: the two agree exactly when the pool's initialised tick is that
    // key, or, where the pool found none, the key lies past the word's edge, which is
    // then the pool's tick (or there is none).
    const std::int32_t found = next.value();
    same_ = initialized ? key_ == found : Lte ? key_ < found : key_ > found;
  }
  // The net liquidity of an initialised tick the pool crossed.
  void cross(I24 tick, i128 net) {
    if (!same_) return;
    if (key_ == tick.value()) [[likely]] {
      same_ = nearest_->second == net;
      advance();
      return;
    }
    const auto found = nets_->find(tick);
    same_ = (found != nets_->end() ? found->second : 0) == net;
  }

  bool same() const { return same_; }

 private:
  // The mirror's key nearest `tick` in the swap's direction: the greatest at or below it
  // (lte) or the least above it; the end where there is none.
  TickNets::const_iterator nearest_to(I24 tick) const {
    const auto above = nets_->upper_bound(tick);
    return !Lte ? above : above == nets_->begin() ? nets_->end() : std::prev(above);
  }
  void advance() {
    if constexpr (!Lte)
      ++nearest_;
    else
      nearest_ = nearest_ == nets_->begin() ? nets_->end() : std::prev(nearest_);
    read_key();
  }
  void read_key() {
    key_ = nearest_ != nets_->end() ? nearest_->first.value()
           : Lte                    ? std::numeric_limits<std::int32_t>::min()
                                    : std::numeric_limits<std::int32_t>::max();
  }

  const TickNets* nets_;
  std::int32_t tick_;  // the pool's tick at the last step
  bool same_;
  TickNets::const_iterator nearest_;  // the greatest key at or below `tick_` (lte) or the least above it
  std::int32_t key_ = 0;              // its value
};

// The loop for one direction and one kind of amount (`ExactIn`: the amount paid in, not
// taken out), each step's every choice of sign made when it is compiled.
template <bool ZeroForOne, bool ExactIn>
KVQ_FORCE_INLINE inline sim::Result<void> run_signed_steps(const PoolCall& call, const Slot0& start, U160 limit,
                                                           std::uint32_t time, StepsEnd& end) {
  PoolWriter& state = call.state;
  const u128 liquidity_start = end.liquidity;
  const std::uint8_t fee_protocol = ZeroForOne ? static_cast<std::uint8_t>(start.fee_protocol % 16)
                                               : static_cast<std::uint8_t>(start.fee_protocol >> 4);
  std::int64_t tick_cumulative = 0;
  U160 seconds_per_liquidity;
  bool observed = false;

  I256& remaining = end.remaining;
  I256& calculated = end.calculated;
  U160& price = end.price;
  I24& tick = end.tick;
  // The input token's fee growth grows in place, where the loop leaves it; the other's
  // stays as the swap found it.
  const Pair<U256>& fee_growth = state.get().fee_growth_global_x128;
  U256& growth = end.growth;
  growth = ZeroForOne ? fee_growth.first : fee_growth.second;
  const U256 fixed_growth = ZeroForOne ? fee_growth.second : fee_growth.first;
  u128& protocol_fee = end.protocol_fee;
  u128& liquidity = end.liquidity;
  const I24 spacing = call.pool.tick_spacing;
  const auto fee = call.pool.fee;
  // A step's target is the next tick's price, never zero, or the limit, which lies beyond
  // the start price and, falling, above the least price (the caller checked both); the
  // price moves from the start towards them. So a swap that starts at a non-zero price,
  // as a falling one does, steps only between non-zero prices: decided here once, with
  // the fee, for the narrow path's every step.
  KVQ_EXPECTS(ZeroForOne ? limit < start.sqrt_price_x96 && limit > MIN_SQRT_RATIO : limit > start.sqrt_price_x96);
  const bool narrow_steps = fee < PIPS && (ZeroForOne || !start.sqrt_price_x96.is_zero());
  MirrorCheck<ZeroForOne> mirror(state.get().metrics_collector, call.pool, start, liquidity_start);
  // Crossings change ticks, never the bitmap.
  BitmapSearch bitmap(state.get().tick_bitmap.map);
  PoolWriter::TickEntry crossed = state.no_tick();
  U256& step_fees = end.step_fees;

  // A step's amounts taken into the running sums, and its fee shared with the protocol
  // and spread over the liquidity.
  const auto sum_step = [&](const auto& amount_in, const auto& amount_out, auto fee_amount)
                            KVQ_FORCE_INLINE -> sim::Result<void> {
    step_fees += to_u256(fee_amount);
    if constexpr (ExactIn) {
      remaining -= KVQ_TRY(to_signed_with_fee(amount_in, fee_amount));
      KVQ_TRY(subtract_checked(calculated, KVQ_TRY(to_signed(amount_out))));
    } else {
      remaining += KVQ_TRY(to_signed(amount_out));
      KVQ_TRY(add_checked(calculated, KVQ_TRY(to_signed_with_fee(amount_in, fee_amount))));
    }
    if (fee_protocol > 0) protocol_fee += KVQ_TRY(take_protocol_share(fee_amount, fee_protocol));
    if (liquidity > 0) growth += KVQ_TRY(growth_per_liquidity(fee_amount, liquidity));
    return {};
  };

  // A step ends between its start and its target, so one comparison with the target
  // tells both whether it reached the next tick's price (a target short of the limit) and
  // whether it reached the limit (the limit as target, or the next tick's price there).
  // A step that reached its target either goes on to its tick or reached the limit,
  // where the price did not start: only a step short of its target compares the price
  // with where it started.
  bool more = !remaining.is_zero() && price != limit;
  bool reached = false;
  bool moved = false;
  const auto arrive = [&](const U160& stepped, const U160& target) KVQ_FORCE_INLINE {
    reached = stepped == target;
    moved = reached || stepped != price;
    price = stepped;
  };
  // The same where the step's prices, its target and its start, are below 2^128, as the
  // narrow path's are: they compare as 128-bit values.
  const auto arrive_narrow = [&](u128 stepped, u128 target) KVQ_FORCE_INLINE {
    reached = stepped == target;
    moved = reached || stepped != price.value().low128();
    price = U160::from_u128(stepped);
  };
  while (more) {
    auto [next, initialized] = bitmap.next_initialized_tick(tick, spacing, ZeroForOne);
    mirror.step(tick, next, initialized);
    if (next < MIN_TICK) next = MIN_TICK;
    if (next > MAX_TICK) next = MAX_TICK;
    const U160 next_price = sqrt_ratio_at_tick_in_range(next);
    const std::strong_ordering to_limit = next_price <=> limit;
    const bool use_limit = ZeroForOne ? to_limit < 0 : to_limit > 0;
    const U160& target = use_limit ? limit : next_price;
    // The narrow path's amounts stay 128-bit values through the sums: the same step as
    // compute_swap_step's, without widening it and reading it back.
    if (const auto narrow = narrow_steps
                                ? swap_step_narrow_signed<ExactIn, true>(price, target, liquidity, remaining, fee)
                                : std::nullopt) {
      arrive_narrow(narrow->sqrt_ratio_next_x96, target.value().low128());
      KVQ_TRY(sum_step(narrow->amount_in, narrow->amount_out, narrow->fee_amount));
    } else if (steps_without_liquidity(price, target, liquidity, remaining, fee)) {
      // Nothing paid, nothing to sum: the price moves to the target.
      arrive(target, target);
    } else {
      auto step = swap_step_wide(price, target, liquidity, remaining, fee);
      if (!step) return std::unexpected(report(step.error()));
      arrive(step->sqrt_ratio_next_x96, target);
      KVQ_TRY(sum_step(step->amount_in, step->amount_out, step->fee_amount));
    }
    more = !remaining.is_zero() && !(reached && (use_limit || to_limit == 0));
    if (reached && !use_limit) {
      if (initialized) {
        if (!observed) {
          std::tie(tick_cumulative, seconds_per_liquidity) =
              state.observe_now(time, start.tick, start.observation_index, liquidity_start);
          observed = true;
        }
        i128 net = cross_tick<ZeroForOne>(state, next.value(), crossed, growth, fixed_growth, seconds_per_liquidity,
                                          tick_cumulative, time);
        mirror.cross(next, net);
        if (ZeroForOne) net = static_cast<i128>(0 - static_cast<u128>(net));
        liquidity = KVQ_TRY(add_delta(liquidity, net));
      }
      tick = ZeroForOne ? I24(next.value() - 1) : next;
    } else if (moved) {
      auto at = get_tick_at_sqrt_ratio(price);
      if (!at) return std::unexpected(report(at.error()));
      tick = *at;
    }
  }
  end.mirror_same = mirror.same();
  return {};
}

}  // namespace

template <bool ZeroForOne>
sim::Result<void> run_steps(const PoolCall& call, const Slot0& start, U160 limit, const I256& amount_specified,
                            std::uint32_t time, StepsEnd& end) {
  if (!amount_specified.is_negative()) [[likely]]
    return run_signed_steps<ZeroForOne, true>(call, start, limit, time, end);
  return run_signed_steps<ZeroForOne, false>(call, start, limit, time, end);
}

template sim::Result<void> run_steps<true>(const PoolCall&, const Slot0&, U160, const I256&, std::uint32_t, StepsEnd&);
template sim::Result<void> run_steps<false>(const PoolCall&, const Slot0&, U160, const I256&, std::uint32_t, StepsEnd&);

}  // namespace kvq::uniswap_v3::detail
