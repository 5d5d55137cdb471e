#pragma once
// A liquidity figure after a signed change, as the pool applies it to its ticks,
// positions and in-range liquidity and the metrics collector to its mirror of them.
#include "kvq/sim/error_report.hpp"
#include "kvq/wideint/int128.hpp"

namespace kvq::uniswap_v3 {

// Liquidity after a signed change: "LS" below zero, "LA" past 128 bits.
sim::Result<wideint::u128> add_delta(wideint::u128 liquidity, wideint::i128 change);

}  // namespace kvq::uniswap_v3
