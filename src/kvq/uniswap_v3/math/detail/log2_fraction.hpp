#pragma once
// The 14 fraction bits of a base-2 logarithm that the tick search uses, as the on-chain
// method yields them (squaring, truncated at each step), and the same bits fast.
#include <cstdint>

#include "kvq/wideint/int128.hpp"

namespace kvq::uniswap_v3::detail {

// The fraction bits of log2(mantissa / 2^127) for a mantissa with its top bit at 127:
// square 14 times, taking a bit each time the square reaches 2.
std::uint64_t log2_fraction_by_squaring(wideint::u128 mantissa);

// The same value: from a double-precision logarithm unless that lies too close to a
// step of the result, from the squaring there.
std::uint64_t log2_fraction(wideint::u128 mantissa);

}  // namespace kvq::uniswap_v3::detail
