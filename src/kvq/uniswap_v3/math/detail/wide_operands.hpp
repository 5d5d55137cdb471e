#pragma once
// The price and amount math's operands as limb arrays of the widths they are known to
// have (liquidity two limbs, prices three), so that their products are formed at those
// widths and reach the division without passing through the 512-bit types.
#include <array>
#include <cstdint>

#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3::detail {

template <std::size_t N>
using Limbs = std::array<std::uint64_t, N>;

constexpr Limbs<2> limbs_of(wideint::u128 value) noexcept {
  return {static_cast<std::uint64_t>(value), static_cast<std::uint64_t>(value >> 64)};
}
constexpr Limbs<3> limbs_of(const wideint::U160& value) noexcept {
  const auto& l = value.value().limbs;
  return {l[0], l[1], l[2]};
}
constexpr const Limbs<4>& limbs_of(const wideint::U256& value) noexcept { return value.limbs; }

// x * 2^96, two limbs wider than x. Each limb is a double-limb shift: written as two
// single-limb shifts, neighbouring limbs get paired into vector registers, and loading
// the pair right after storing its halves stalls.
template <std::size_t N>
constexpr Limbs<N + 2> times_q96(const Limbs<N>& x) noexcept {
  Limbs<N + 2> r;
  r[0] = 0;
  r[1] = x[0] << 32;
  for (std::size_t i = 2; i <= N; ++i)
    r[i] = static_cast<std::uint64_t>(((static_cast<wideint::u128>(x[i - 1]) << 64) | x[i - 2]) >> 32);
  r[N + 1] = x[N - 1] >> 32;
  return r;
}

}  // namespace kvq::uniswap_v3::detail
