#pragma once
// A liquidity figure after a signed change, as the pool applies it to its ticks,
// positions and in-range liquidity and the metrics collector to its mirror of them.
// Inline: a swap applies one at every crossing and its refreshes one per position;
// the failures are built apart.
#include "kvq/sim/error_report.hpp"
#include "kvq/wideint/int128.hpp"

namespace kvq::uniswap_v3 {

// "LS" and "LA".
[[gnu::cold]] sim::ErrorReport liquidity_below_zero();
[[gnu::cold]] sim::ErrorReport liquidity_past_128_bits();

// Liquidity after a signed change: "LS" below zero, "LA" past 128 bits.
inline sim::Result<wideint::u128> add_delta(wideint::u128 liquidity, wideint::i128 change) {
  if (change < 0) {
    const auto magnitude = static_cast<wideint::u128>(-(change + 1)) + 1;
    if (magnitude > liquidity) [[unlikely]]
      return std::unexpected(liquidity_below_zero());
    return liquidity - magnitude;
  }
  const wideint::u128 sum = liquidity + static_cast<wideint::u128>(change);
  if (sum < liquidity) [[unlikely]]
    return std::unexpected(liquidity_past_128_bits());
  return sum;
}

}  // namespace kvq::uniswap_v3
