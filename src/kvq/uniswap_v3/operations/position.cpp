// Mint, burn and the position update beneath both: tick checks, tick updates with the
// per-tick liquidity cap, bitmap flips, the position's fee accounting, and what the
// liquidity change is worth at the current price.
#include <cstddef>
#include <optional>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "kvq/base/force_inline.hpp"
#include "kvq/base/try.hpp"
#include "kvq/uniswap_v3/math/full_math.hpp"
#include "kvq/uniswap_v3/math/liquidity_math.hpp"
#include "kvq/uniswap_v3/math/pool_error.hpp"
#include "kvq/uniswap_v3/math/sqrt_price_math.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/operations/collector_updates.hpp"
#include "kvq/uniswap_v3/operations/detail/pool_operations.hpp"
#include "kvq/uniswap_v3/state/detail/nearby_find.hpp"
#include "kvq/uniswap_v3/types/range_check.hpp"
#include "kvq/wideint/u128_product.hpp"

namespace kvq::uniswap_v3::detail {

using wideint::i128;
using wideint::I24;
using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

namespace {

struct Accumulators {
  std::int64_t tick_cumulative = 0;
  U160 seconds_per_liquidity;
  std::uint32_t time = 0;
};

// Updates one bound of a range; returns whether it flipped between initialised and not.
sim::Result<bool> update_tick(const PoolCall& call, I24 tick, i128 change, const Accumulators& now, bool upper) {
  PoolWriter& state = call.state;
  const Tick* found = state.find_tick(tick.value());
  Tick record = found != nullptr ? *found : Tick{};
  const u128 gross_before = record.liquidity_gross;
  const u128 gross_after = KVQ_TRY(add_delta(gross_before, change));
  if (gross_after > call.pool.max_liquidity_per_tick) return std::unexpected(report(require::LIQUIDITY_OVERFLOW));
  const bool flipped = (gross_after == 0) != (gross_before == 0);
  if (gross_before == 0) {
    if (tick <= state.slot0().tick) {
      record.fee_growth_outside_x128 = state.get().fee_growth_global_x128;
      record.seconds_per_liquidity_outside_x128 = now.seconds_per_liquidity;
      record.tick_cumulative_outside = now.tick_cumulative;
      record.seconds_outside = now.time;
    }
    record.initialized = true;
  }
  i128 net = 0;
  if (upper ? __builtin_sub_overflow(record.liquidity_net, change, &net)
            : __builtin_add_overflow(record.liquidity_net, change, &net))
    return std::unexpected(report(Error(MathError::overflow())));
  record.liquidity_net = net;
  record.liquidity_gross = gross_after;
  state.put_tick(tick.value(), record);
  return flipped;
}

RangeTicks range_ticks(const PoolWriter& state, const TickRange& range) {
  return {state.find_tick(range.lower.value()), state.find_tick(range.upper.value())};
}

// The owner's position in `range`, looked for first at `next`, which then moves past it.
PoolWriter::Lent<Position> find_from(PoolWriter::Lent<PositionsByRange> ranges, PositionsByRange::const_iterator& next,
                                     const TickRange& range) {
  if (next == ranges->end() || next->first != range) {
    const std::optional<std::size_t> at = ranges->position(range);
    if (!at) return {};
    next = ranges->begin() + static_cast<std::ptrdiff_t>(*at);
  }
  return ranges.entry(next++);
}

// A range's fee growth inside, token by token `from` less `less` less `less_too`: the
// global growth less the growth outside each tick, each tick's outside growth standing
// for the side away from the current tick. Where the current tick is outside the range
// the global growth enters twice and cancels: the arithmetic wraps, so the shorter sum
// (one tick's growth less the other's, less nothing) gives the same bits. The terms
// point at the values where they are kept: a refresh works the growth out only once it
// knows it needs it, reading each term straight into its subtraction.
struct InsideTerms {
  const Pair<U256>* from;
  const Pair<U256>* less;
  const Pair<U256>* less_too;

  Pair<U256> both() const {
    return {from->first - less->first - less_too->first, from->second - less->second - less_too->second};
  }
};

// Those terms from the records of the range's two ticks (`ticks`). Inline, as a swap
// asks them for every position it refreshes.
KVQ_FORCE_INLINE inline InsideTerms inside_terms(const PoolWriter& state, const TickRange& range,
                                                 const RangeTicks& ticks) {
  static const Pair<U256> kNone{};
  const Pair<U256>* lower = ticks.lower != nullptr ? &ticks.lower->fee_growth_outside_x128 : &kNone;
  const Pair<U256>* upper = ticks.upper != nullptr ? &ticks.upper->fee_growth_outside_x128 : &kNone;
  const I24 current = state.slot0().tick;
  if (current < range.lower) return {lower, upper, &kNone};
  if (current >= range.upper) return {upper, lower, &kNone};
  return {&state.get().fee_growth_global_x128, lower, upper};
}

// The fees earned on a fee growth wider than 128 bits, its limbs least significant
// first, at `liquidity`. Taken limb by limb, in registers, so that a caller keeps its
// growth there rather than make a copy in memory in case it comes here (rarely).
[[gnu::cold]] sim::Result<u128> fees_on_wide(std::uint64_t limb0, std::uint64_t limb1, std::uint64_t limb2,
                                             std::uint64_t limb3, u128 liquidity) {
  const U256 accrued = mul_div_q128(U256::from_limbs(limb0, limb1, limb2, limb3), liquidity);
  if (accrued.bit_width() > 128) return std::unexpected(value_out_of_range("owed fees", wideint::to_string(accrued)));
  return accrued.low128();
}

// The fees earned on a fee growth of `growth` at `liquidity`. Inline, as a swap asks it
// for every position it refreshes.
KVQ_FORCE_INLINE inline sim::Result<u128> fees_on(const U256& growth, u128 liquidity) {
  // A swap moves the fee growth of its input token only: the other's product is 0.
  if (growth.is_zero()) return 0;
  // A growth within 128 bits (most are) leaves the high half of a 128-bit product,
  // which always fits.
  if (growth.fits_u128()) [[likely]] {
    // A liquidity within 64 bits (almost every one) needs half the products.
    if (liquidity >> 64 == 0) [[likely]]
      return wideint::mul_high_by_u64(growth.low128(), static_cast<std::uint64_t>(liquidity));
    return wideint::mul_high(growth.low128(), liquidity);
  }
  return fees_on_wide(growth.limbs[0], growth.limbs[1], growth.limbs[2], growth.limbs[3], liquidity);
}

// The fee growth inside the range since `position`'s checkpoint, up to `inside`.
Pair<U256> growth_since(const Position& position, const Pair<U256>& inside) {
  const Pair<U256>& since = position.fee_growth_inside_last_x128;
  return {inside.first - since.first, inside.second - since.second};
}

// What `position` earned at its liquidity on the fee growth `growth`.
KVQ_FORCE_INLINE inline sim::Result<Pair<u128>> fees_on(const Position& position, const Pair<U256>& growth) {
  const u128 owed0 = KVQ_TRY(fees_on(growth.first, position.liquidity));
  const u128 owed1 = KVQ_TRY(fees_on(growth.second, position.liquidity));
  return Pair<u128>{owed0, owed1};
}

// Takes the fees `owed` into `position`, and `inside` as its checkpoint.
void take_fees(Position& position, const Pair<U256>& inside, const Pair<u128>& owed) {
  position.fee_growth_inside_last_x128 = inside;
  position.tokens_owed.first += owed.first;
  position.tokens_owed.second += owed.second;
}

// Returns the position as it stands after the change, and sets `owed` to the fees it
// earned; `found`: the position as it stands before, or none. A position that would be
// written with the value it holds (no fees earned since its last update, no liquidity
// changed) is left as it is: its state reads the same, and no undo record is needed.
sim::Result<PoolWriter::Lent<Position>> update_position(const PoolCall& call, const core::EthAddr& owner,
                                                        const TickRange& range, PoolWriter::Lent<Position> found,
                                                        i128 change, const Pair<U256>& inside, Pair<u128>& owed) {
  Position position = found ? *found : Position{};
  owed = KVQ_TRY(fees_on(position, growth_since(position, inside)));
  take_fees(position, inside, owed);
  position.liquidity = KVQ_TRY(add_delta(position.liquidity, change));
  if (!found) return call.state.put_position(owner, range, position);
  if (*found != position) call.state.replace_position(owner, range, found, position);
  return found;
}

// The same for a change of nothing, as a swap's refresh makes it: a position whose
// checkpoint is already `inside` earned nothing and stays as it is; any other changes
// in its checkpoint at least.
sim::Result<PoolWriter::Lent<Position>> refresh_position(const PoolCall& call, const core::EthAddr& owner,
                                                         const TickRange& range, PoolWriter::Lent<Position> found,
                                                         const Pair<U256>& inside, Pair<u128>& owed) {
  if (!found) [[unlikely]]
    return update_position(call, owner, range, found, 0, inside, owed);
  const Pair<U256> growth = growth_since(*found, inside);
  if (growth.first.is_zero() && growth.second.is_zero()) {
    owed = {};
    return found;
  }
  // Fees that do not fit fail the request before anything is written.
  owed = KVQ_TRY(fees_on(*found, growth));
  take_fees(call.state.change_position(owner, range, found), inside, owed);
  return found;
}

#if defined(__SSE2__)
// Whether the 16 bytes at `a` and at `b` are the same, byte by byte: all ones where they are.
KVQ_FORCE_INLINE inline __m128i same_bytes(const void* a, const void* b) {
  return _mm_cmpeq_epi8(_mm_loadu_si128(static_cast<const __m128i*>(a)),
                        _mm_loadu_si128(static_cast<const __m128i*>(b)));
}
#endif

// Whether the owner's record mirrors the pool position: the same liquidity, checkpoint
// and tokens owed, so that a refresh changes both alike.
KVQ_FORCE_INLINE inline bool mirrors(const Position& position, const PositionMetrics& record) {
#if defined(__SSE2__)
  // All of them at once, 16 bytes at a time, and one branch on the whole: a record
  // mirrors its position at almost every refresh, so stopping at the first difference
  // saves nothing, and a branch per limb costs more than the compares.
  const Pair<U256>& checkpoint = position.fee_growth_inside_last_x128;
  const Pair<U256>& recorded = record.fee_growth_inside_last_x128;
  __m128i same = same_bytes(&position.liquidity, &record.liquidity);
  same = _mm_and_si128(same, same_bytes(&checkpoint.first.limbs[0], &recorded.first.limbs[0]));
  same = _mm_and_si128(same, same_bytes(&checkpoint.first.limbs[2], &recorded.first.limbs[2]));
  same = _mm_and_si128(same, same_bytes(&checkpoint.second.limbs[0], &recorded.second.limbs[0]));
  same = _mm_and_si128(same, same_bytes(&checkpoint.second.limbs[2], &recorded.second.limbs[2]));
  same = _mm_and_si128(same, same_bytes(&position.tokens_owed.first, &record.tokens_owed.first));
  same = _mm_and_si128(same, same_bytes(&position.tokens_owed.second, &record.tokens_owed.second));
  return _mm_movemask_epi8(same) == 0xffff;
#else
  return position.liquidity == record.liquidity &&
         position.fee_growth_inside_last_x128 == record.fee_growth_inside_last_x128 &&
         position.tokens_owed == record.tokens_owed;
#endif
}

// Takes token `i`'s fees `owed` into a position and the record that mirrors it
// (`touched`, `found`), and `inside` as the checkpoint of both.
KVQ_FORCE_INLINE inline void take_token_fees(const PoolCall& call, const PositionRef& touched,
                                             PoolWriter::Lent<Position> found, std::size_t i, const U256& inside,
                                             u128 owed) {
  const auto [position, record] =
      call.state.change_position_and_record(*touched.owner, *touched.range, found, touched.record, i);
  position.fee_growth_inside_last_x128[i] = inside;
  record.fee_growth_inside_last_x128[i] = inside;
  position.tokens_owed[i] += owed;
  record.tokens_owed[i] = position.tokens_owed[i];
  record.fees_owed[i] += owed;
}

// The refresh of a position (`found`) whose owner's record mirrors it, as
// `refresh_position` and the record's own update would make them: the record earns the
// position's fees and takes its new checkpoint and tokens owed, both written at once,
// token by token. A position that earned nothing stays as it is, and so does its record;
// so do the figures of a token whose growth stood still (a swap moves its input token's
// only), and they take no undo record.
sim::Result<void> refresh_mirrored(const PoolCall& call, const PositionRef& touched, PoolWriter::Lent<Position> found,
                                   const InsideTerms& terms) {
  const Pair<U256> inside = terms.both();
  const U256 growth0 = inside.first - found->fee_growth_inside_last_x128.first;
  const U256 growth1 = inside.second - found->fee_growth_inside_last_x128.second;
  const bool earned0 = !growth0.is_zero();
  const bool earned1 = !growth1.is_zero();
  if (!earned0 && !earned1) return {};
  // Fees that do not fit fail the request before anything is written.
  const u128 owed0 = KVQ_TRY(fees_on(growth0, found->liquidity));
  const u128 owed1 = KVQ_TRY(fees_on(growth1, found->liquidity));
  if (earned0) take_token_fees(call, touched, found, 0, inside.first, owed0);
  if (earned1) take_token_fees(call, touched, found, 1, inside.second, owed1);
  return {};
}

KVQ_FORCE_INLINE inline sim::Result<void> check_range(const TickRange& range) {
  if (const auto refused = range_refusal(range)) return std::unexpected(report(*refused));
  return {};
}

sim::Result<I256> signed_delta(std::expected<I256, Error> delta) {
  if (!delta) return std::unexpected(report(delta.error()));
  return *delta;
}

sim::Result<U160> ratio_at(I24 tick) {
  auto ratio = get_sqrt_ratio_at_tick(tick);
  if (!ratio) return std::unexpected(report(ratio.error()));
  return *ratio;
}

// A non-negative signed amount as the unsigned magnitude it is.
U256 magnitude(const I256& amount) { return amount.unsigned_abs(); }

}  // namespace

sim::Result<i128> liquidity_change(u128 amount, bool negative) {
  // −2^127 is a signed change, +2^127 is not.
  const u128 limit = (u128{1} << 127) - (negative ? 0 : 1);
  if (amount > limit) return std::unexpected(liquidity_change_error(wideint::to_string(U256::from_u128(amount))));
  return negative ? static_cast<i128>(0 - amount) : static_cast<i128>(amount);
}

std::optional<core::EthAddr> position_owner(const Owner& owner) {
  if (owner.wallet == nullptr) return std::nullopt;
  return owner.address;
}

sim::Result<std::pair<I256, I256>> modify_position(const PoolCall& call, const std::optional<core::EthAddr>& owner,
                                                   const TickRange& range, i128 change) {
  PoolWriter& state = call.state;
  KVQ_TRY(check_range(range));
  const std::uint32_t time = KVQ_TRY(block_timestamp(call.clock));

  bool flipped_lower = false;
  bool flipped_upper = false;
  if (change != 0) {
    const Slot0& slot0 = state.slot0();
    const auto [tick_cumulative, seconds_per_liquidity] =
        state.observe_now(time, slot0.tick, slot0.observation_index, state.get().liquidity);
    const Accumulators now{tick_cumulative, seconds_per_liquidity, time};
    flipped_lower = KVQ_TRY(update_tick(call, range.lower, change, now, false));
    flipped_upper = KVQ_TRY(update_tick(call, range.upper, change, now, true));
    if (flipped_lower) KVQ_TRY(state.flip_tick(range.lower, call.pool.tick_spacing));
    if (flipped_upper) KVQ_TRY(state.flip_tick(range.upper, call.pool.tick_spacing));
  }
  const Pair<U256> inside = inside_terms(state, range, range_ticks(state, range)).both();
  if (owner) {
    Pair<u128> owed;
    KVQ_TRY(update_position(call, *owner, range, state.find_position(*owner, range), change, inside, owed));
  }
  if (change < 0) {
    if (flipped_lower) state.remove_tick(range.lower.value());
    if (flipped_upper) state.remove_tick(range.upper.value());
  }
  if (change == 0) return std::pair<I256, I256>{};

  const Slot0 slot0 = state.slot0();
  const U160 lower_ratio = KVQ_TRY(ratio_at(range.lower));
  const U160 upper_ratio = KVQ_TRY(ratio_at(range.upper));
  if (slot0.tick < range.lower)
    return std::pair{KVQ_TRY(signed_delta(get_amount0_delta_signed(lower_ratio, upper_ratio, change))), I256{}};
  if (slot0.tick >= range.upper)
    return std::pair{I256{}, KVQ_TRY(signed_delta(get_amount1_delta_signed(lower_ratio, upper_ratio, change)))};

  const u128 liquidity_before = state.get().liquidity;
  const auto [index, cardinality] =
      state.write_observation(slot0.observation_index, time, slot0.tick, liquidity_before,
                              slot0.observation_cardinality, slot0.observation_cardinality_next);
  state.set_observation_cursor(index, cardinality);
  const I256 amount0 = KVQ_TRY(signed_delta(get_amount0_delta_signed(slot0.sqrt_price_x96, upper_ratio, change)));
  const I256 amount1 = KVQ_TRY(signed_delta(get_amount1_delta_signed(lower_ratio, slot0.sqrt_price_x96, change)));
  state.set_liquidity(KVQ_TRY(add_delta(liquidity_before, change)));
  return std::pair{amount0, amount1};
}

sim::Result<void> refresh_touched(const PoolCall& call, std::span<const PositionRef> touched) {
  if (touched.empty()) return {};
  SwapRefresh records(call.state, call.clock, call.spots);
  // The owner's positions, looked up once for a run of its ranges (the touched positions
  // come grouped by owner), first at the owner's place among the collector's owners; a
  // position a refresh has to create may move them. The owner's records were made with
  // its positions, in the same order, so the touched ranges are looked for first just
  // after the last one found.
  PoolWriter::Lent<PositionsByRange> ranges;
  const core::EthAddr* ranges_owner = nullptr;
  PositionsByRange::const_iterator next_range;
  // The range's two ticks, looked for first next to the last range's: a refresh changes
  // no tick, so they stand as found.
  const auto& ticks_map = call.state.get().ticks.map;
  auto lower_at = ticks_map.end();
  auto upper_at = ticks_map.end();
  for (const PositionRef& position : touched) {
    const TickRange& range = *position.range;
    // A burn of nothing, step for step: the range's checks, the position's fees; then
    // its owner's record.
    KVQ_TRY(check_range(range));
    if (ranges_owner != position.owner) {
      std::size_t at = position.owner_at;
      ranges = call.state.find_positions(*position.owner, at);
      ranges_owner = position.owner;
      if (ranges) next_range = ranges->begin();
    }
    const PoolWriter::Lent<Position> found =
        ranges ? find_from(ranges, next_range, range) : PoolWriter::Lent<Position>();
    const RangeTicks ticks{find_nearby(ticks_map, lower_at, range.lower.value()),
                           find_nearby(ticks_map, upper_at, range.upper.value())};
    const PositionMetrics& record = *position.record;
    const InsideTerms inside = inside_terms(call.state, range, ticks);
    if (found && mirrors(*found, record)) [[likely]] {
      KVQ_TRY(refresh_mirrored(call, position, found, inside));
      KVQ_TRY(records.record_mirrored(position, ticks));
      continue;
    }
    // Otherwise the owner's record earned what the position earns where it stood at
    // the same checkpoint and liquidity (a position the refresh creates has neither).
    EarnedFees earned;
    earned.in_step = found && found->liquidity == record.liquidity &&
                     found->fee_growth_inside_last_x128 == record.fee_growth_inside_last_x128;
    const PoolWriter::Lent<Position> refreshed =
        KVQ_TRY(refresh_position(call, *position.owner, range, found, inside.both(), earned.owed));
    if (!found) ranges_owner = nullptr;
    KVQ_TRY(records.record(position, *refreshed, ticks, earned));
  }
  return {};
}

sim::Result<BurnResult> burn(const PoolCall& call, const std::optional<core::EthAddr>& owner, const TickRange& range,
                             u128 amount) {
  const i128 change = KVQ_TRY(liquidity_change(amount, true));
  const auto [amount0, amount1] = KVQ_TRY(modify_position(call, owner, range, change));
  const U256 owed0 = magnitude(amount0);
  const U256 owed1 = magnitude(amount1);
  // The position update above has written the position; a burn of nothing adds nothing owed.
  if (owner && !(owed0.is_zero() && owed1.is_zero())) {
    if (owed0.bit_width() > 128 || owed1.bit_width() > 128)
      return std::unexpected(
          value_out_of_range("burn amount", wideint::to_string(owed0.bit_width() > 128 ? owed0 : owed1)));
    const PoolWriter::Lent<Position> found = call.state.find_position(*owner, range);
    Position position = found ? *found : Position{};
    position.tokens_owed.first += owed0.low128();
    position.tokens_owed.second += owed1.low128();
    call.state.put_position(*owner, range, position);
  }
  return BurnResult{owner, range, amount, owed0, owed1};
}

sim::Result<void> mint(const PoolCall& call, const core::EthAddr& address, const RawMint& action) {
  const Owner owner = find_owner(call, address);
  const TickRange range{action.tick.tick_lower.value, action.tick.tick_upper.value};
  const std::optional<core::EthAddr> position_holder = position_owner(owner);
  const i128 change = KVQ_TRY(liquidity_change(action.amount.value, false));
  const auto [amount0, amount1] = KVQ_TRY(modify_position(call, position_holder, range, change));
  const U256 owed0 = magnitude(amount0);
  const U256 owed1 = magnitude(amount1);
  const Position* position = position_holder ? call.state.find_position(*position_holder, range).get() : nullptr;
  KVQ_TRY(record_position_change(call.state,
                                 PositionChangeReport{PositionDirection::Mint, position_holder, range,
                                                      action.amount.value, owed0, owed1, position, action.token_id},
                                 call.clock, call.spots));
  return pay(call, owner, owed0, owed1);
}

sim::Result<void> burn_action(const PoolCall& call, const core::EthAddr& address, const RawBurn& action) {
  const Owner owner = find_owner(call, address);
  const TickRange range{action.tick.tick_lower.value, action.tick.tick_upper.value};
  const BurnResult burned = KVQ_TRY(burn(call, position_owner(owner), range, action.amount.value));
  const Position* position = burned.owner ? call.state.find_position(*burned.owner, range).get() : nullptr;
  return record_position_change(call.state,
                                PositionChangeReport{PositionDirection::Burn, burned.owner, range, burned.liquidity,
                                                     burned.amount0, burned.amount1, position, std::nullopt},
                                call.clock, call.spots);
}

}  // namespace kvq::uniswap_v3::detail
