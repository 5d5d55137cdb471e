#pragma once
// The loop over a swap's steps, from where the swap starts towards its price limit.
#include <cstdint>

#include "kvq/sim/error_report.hpp"
#include "kvq/uniswap_v3/operations/detail/pool_operations.hpp"
#include "kvq/uniswap_v3/state/pool_state.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3::detail {

// Where the loop over the steps leaves the swap.
struct StepsEnd {
  wideint::I256 remaining{};
  wideint::I256 calculated{};
  wideint::U160 price{};
  wideint::I24 tick{};
  wideint::U256 growth{};  // the fee growth of the input token
  wideint::u128 protocol_fee = 0;
  wideint::u128 liquidity = 0;
  wideint::U256 step_fees{};  // every step's, before the protocol's share
  bool mirror_same = false;   // whether the collector's mirror would find the same fee
};

// The loop over the steps from `end` as `start` leaves it (what is left to swap the whole
// amount, the pool's price, tick and liquidity) towards `limit`: each step priced, its
// amounts summed and its fee spread, the initialised ticks it reaches crossed. Every step
// reads `limit`, its own copy rather than the caller's through a reference, and `end` is
// filled in place rather than returned, which would copy it. One for each direction
// (`ZeroForOne`: token 0 in), so that the direction's every choice is made once, when it
// is compiled.
template <bool ZeroForOne>
sim::Result<void> run_steps(const PoolCall& call, const Slot0& start, wideint::U160 limit,
                            const wideint::I256& amount_specified, std::uint32_t time, StepsEnd& end);

}  // namespace kvq::uniswap_v3::detail
