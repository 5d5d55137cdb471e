#pragma once
// The high half of the product of two 128-bit values: the Q128 scale's multiplication,
// where the low half is dropped.
#include <cstdint>

#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::wideint {

// floor(a * b / 2^128), on 64-bit limbs with an explicit carry chain: GCC spills the
// 128-bit form of the sums to the stack.
constexpr u128 mul_high(u128 a, u128 b) noexcept {
  const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  const std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
  const u128 p01 = u128{a0} * b1, p10 = u128{a1} * b0, p11 = u128{a1} * b1;
  const std::uint64_t h00 = static_cast<std::uint64_t>((u128{a0} * b0) >> 64);
  // The middle column only sends its carries up.
  std::uint64_t middle;
  const unsigned char c1 = detail::add_carry(0, h00, static_cast<std::uint64_t>(p01), middle);
  const unsigned char c2 = detail::add_carry(0, middle, static_cast<std::uint64_t>(p10), middle);
  std::uint64_t low, high = static_cast<std::uint64_t>(p11 >> 64);
  high += detail::add_carry(c1, static_cast<std::uint64_t>(p11), static_cast<std::uint64_t>(p01 >> 64), low);
  high += detail::add_carry(c2, low, static_cast<std::uint64_t>(p10 >> 64), low);
  return (u128{high} << 64) | low;
}

// floor(a * b / 2^128) for a factor within 64 bits: two products instead of four, and
// a result within 64 bits. The low limb's product adds only its high half, as the
// bits below it never carry past 2^128, and a1 * b plus that half stays below 2^128.
constexpr std::uint64_t mul_high_by_u64(u128 a, std::uint64_t b) noexcept {
  const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  return static_cast<std::uint64_t>((u128{a1} * b + ((u128{a0} * b) >> 64)) >> 64);
}

}  // namespace kvq::wideint
