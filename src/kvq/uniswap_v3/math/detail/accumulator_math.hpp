#pragma once
// The wrapping arithmetic of the pool's accumulators: the 56-bit tick sums (two's
// complement, computed on 64 bits and then wrapped) and the 160-bit seconds per
// liquidity, both of which wrap on the chain rather than overflow.
#include <cstdint>

#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3::detail {

inline constexpr wideint::U256 kMask160 = wideint::U256::pow2(160) - wideint::U256(1);

inline std::int64_t wrap56(std::uint64_t x) { return static_cast<std::int64_t>(x << 8) >> 8; }

inline std::int64_t add56(std::int64_t a, std::int64_t b) {
  return wrap56(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t sub56(std::int64_t a, std::int64_t b) {
  return wrap56(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t mul56(std::int64_t a, std::int64_t b) {
  return wrap56(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

}  // namespace kvq::uniswap_v3::detail
