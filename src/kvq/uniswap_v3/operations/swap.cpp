// The swap: its amount and price limit checked, the pool locked while the loop over its
// steps runs, then the state written once and the owner settled: output credited first,
// input debited after.
#include "kvq/base/try.hpp"

#include "kvq/uniswap_v3/math/detail/narrowing.hpp"
#include "kvq/uniswap_v3/math/pool_error.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/operations/collector_updates.hpp"
#include "kvq/uniswap_v3/operations/detail/pool_operations.hpp"
#include "kvq/uniswap_v3/operations/detail/swap_steps.hpp"
#include "kvq/uniswap_v3/types/range_check.hpp"

namespace kvq::uniswap_v3::detail {

using wideint::I24;
using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

// Returns the token0 and token1 amounts signed from the pool's side: positive is paid in, negative
// leaves the pool. An error after the lock is taken returns with it still set, so it relies on the
// failed request being undone.
sim::Result<std::pair<I256, I256>> swap(const PoolCall& call, const core::EthAddr& owner, const RawSwap& action) {
  PoolWriter& state = call.state;
  const bool zero_for_one = action.zero_for_one;
  const I256 amount_specified = action.amount_specified.value;
  if (amount_specified.is_zero()) return std::unexpected(report(require::AMOUNT_SPECIFIED));
  const Slot0 start = state.slot0();
  if (!start.unlocked) return std::unexpected(report(require::LOCKED));

  // With no limit given, the swap may run to one unit inside the extreme ratio in its direction;
  // the step loop expects a falling limit strictly above MIN_SQRT_RATIO.
  const U160 limit = action.sqrt_price_limit_x96
                         ? action.sqrt_price_limit_x96->value
                         : (zero_for_one ? narrow_to_u160(U256(MIN_SQRT_RATIO) + U256::from_u128(1))
                                         : narrow_to_u160(U256(MAX_SQRT_RATIO) - U256::from_u128(1)));
  // Must come before the loop, which takes it as given that the limit lies beyond the start price
  // in the swap's direction.
  if (const auto refused = swap_limit_refusal(zero_for_one, limit, start.sqrt_price_x96))
    return std::unexpected(report(*refused));
  state.set_unlocked(false);

  // Kept apart from `end.liquidity`, which changes at each crossing: the oracle observation below
  // needs the value that held before the swap.
  const u128 liquidity_start = state.get().liquidity;
  const std::uint32_t time = KVQ_TRY(block_timestamp(call.clock));
  // Seeded with the starting state and advanced in place by the loop, which loads `growth` from
  // the pool's global figure itself.
  StepsEnd end{
      .remaining = amount_specified, .price = start.sqrt_price_x96, .tick = start.tick, .liquidity = liquidity_start};
  KVQ_TRY(zero_for_one ? run_steps<true>(call, start, limit, amount_specified, time, end)
                       : run_steps<false>(call, start, limit, amount_specified, time, end));
  // Zero was refused above, so not negative means an exact input.
  const bool exact_input = !amount_specified.is_negative();
  const I256& remaining = end.remaining;
  const I256& calculated = end.calculated;
  const U160& price = end.price;
  const I24 tick = end.tick;
  const u128 liquidity = end.liquidity;

  // The new price, tick and oracle cursor, unlocked again, the in-range liquidity, the
  // fee growth and the protocol's fees, written as one record.
  const PoolWriter::SwapGlobalsRef after = state.change_swap_globals();
  // An observation is written only when the tick changed, and with the starting tick and
  // liquidity, since those held until now.
  if (tick != start.tick) {
    std::tie(after.slot0.observation_index, after.slot0.observation_cardinality) =
        state.write_observation(start.observation_index, time, start.tick, liquidity_start,
                                start.observation_cardinality, start.observation_cardinality_next);
    after.slot0.tick = tick;
  }
  after.slot0.sqrt_price_x96 = price;
  after.slot0.unlocked = true;
  after.liquidity = liquidity;
  (zero_for_one ? after.fee_growth_global_x128.first : after.fee_growth_global_x128.second) = end.growth;
  (zero_for_one ? after.protocol_fees.first : after.protocol_fees.second) += end.protocol_fee;
  // Specifying 1000 in and stopping at the limit with 300 left gives 700 moved. For zero_for_one
  // that is amount0, and `calculated`, negative for the output, is amount1. Specifying -500 out
  // swaps the roles: amount1 is -500 and amount0 the positive input.
  const I256 moved = amount_specified - remaining;
  const I256 amount0 = zero_for_one == exact_input ? moved : calculated;
  const I256 amount1 = zero_for_one == exact_input ? calculated : moved;

  TouchedPositions touched;
  // The loop's step fees are passed on only where the collector's mirror would have taken the same
  // steps.
  KVQ_TRY(record_swap(state,
                      SwapReport{zero_for_one, amount_specified, limit, amount0, amount1, price, tick, liquidity,
                                 end.mirror_same ? std::optional(end.step_fees) : std::nullopt},
                      call.clock, touched));

  // Output first, then input; amounts below zero leave the pool.
  const Owner payer = find_owner(call, owner);
  // One object serves both credit and payment, so where both tokens share a holding the input can
  // be paid from the output just credited.
  OwnerHoldings holdings(call, payer);
  const I256& out = zero_for_one ? amount1 : amount0;
  // A swap that yields nothing has a zero output and skips the credit.
  if (out.is_negative()) {
    const U256 credited = out.unsigned_abs();
    KVQ_TRY(zero_for_one ? holdings.credit(U256{}, credited) : holdings.credit(credited, U256{}));
  }
  KVQ_TRY(
      holdings.pay(amount0.is_negative() ? U256{} : amount0.bits(), amount1.is_negative() ? U256{} : amount1.bits()));
  // Reached only once both movements succeeded; a short wallet returns above, before the credit is
  // committed.
  holdings.commit();

  KVQ_TRY(refresh_touched(call, std::span<const PositionRef>(touched.data(), touched.size())));
  return std::pair{amount0, amount1};
}

}  // namespace kvq::uniswap_v3::detail
