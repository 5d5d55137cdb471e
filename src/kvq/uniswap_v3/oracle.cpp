/*
 * Derives the next oracle observation from the last, adding tick × elapsed and elapsed ÷ liquidity
 * to running sums that wrap.
 */
#include "kvq/uniswap_v3/oracle.hpp"

#include "kvq/wideint/division.hpp"

namespace kvq::uniswap_v3 {

namespace {

// Drops the top 8 bits, then sign-extends: 2^55 becomes −2^55.
std::int64_t wrap56(std::int64_t x) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << 8) >> 8; }

}  // namespace

Observation transform(const Observation& last, std::uint32_t time, wideint::I24 tick, wideint::u128 liquidity) {
  // Unsigned subtraction survives timestamp wrap: from 4294967290 to 10 gives 16.
  const std::uint32_t elapsed = time - last.block_timestamp;
  const std::int64_t tick_sum =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(last.tick_cumulative) +
                                static_cast<std::uint64_t>(std::int64_t{tick.value()} * std::int64_t{elapsed}));
  // Zero liquidity counts as 1, avoiding division by zero.
  const wideint::U256 per_liquidity =
      (wideint::U256(elapsed) << 128) / wideint::U256::from_u128(liquidity == 0 ? 1 : liquidity);
  // The mask wraps the sum modulo 2^160, so the U160 conversion below fits.
  const wideint::U256 spl = (wideint::U256(last.seconds_per_liquidity_cumulative_x128) + per_liquidity) &
                            (wideint::U256::pow2(160) - wideint::U256(1));
  return Observation{time, wrap56(tick_sum), *wideint::U160::try_from(spl), true};
}

}  // namespace kvq::uniswap_v3
