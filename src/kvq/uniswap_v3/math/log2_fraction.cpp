#include "kvq/uniswap_v3/math/detail/log2_fraction.hpp"

#include <cmath>

namespace kvq::uniswap_v3::detail {

using wideint::u128;

std::uint64_t log2_fraction_by_squaring(u128 r) {
  std::uint64_t fraction = 0;
  for (unsigned step = 0; step < 14; ++step) {
    // The top 129 bits of r * r, as r * r >> 127.
    const u128 r0 = static_cast<std::uint64_t>(r), r1 = r >> 64;
    const u128 p00 = r0 * r0, p01 = r0 * r1, p11 = r1 * r1;
    const u128 middle = (p00 >> 64) + (static_cast<u128>(static_cast<std::uint64_t>(p01)) << 1);
    const u128 high = p11 + ((p01 >> 64) << 1) + (middle >> 64);
    const u128 f = high >> 127;  // whether r * r >> 127 reached 2^128
    r = f ? high : (high << 1) | (static_cast<std::uint64_t>(middle) >> 63);
    fraction = fraction << 1 | static_cast<std::uint64_t>(f);
  }
  return fraction;
}

// Exact squaring yields the binary digits of the logarithm exactly. The on-chain squares
// are truncated, which lowers the scaled logarithm L = 2^14 * log2(r / 2^127) by less
// than 2^-100, so the bits are floor(L) unless L lies within 2^-100 above an integer. A
// double-precision logarithm of the top 64 bits is within 2^-36 of L; when it lies at
// least 2^-20 away from an integer (all inputs but about one in 2^19), its floor is
// floor(L). Otherwise the squaring decides.
std::uint64_t log2_fraction(u128 r) {
  const double x = static_cast<double>(static_cast<std::uint64_t>(r >> 64)) * 0x1p-63;  // in [1, 2]
  const double scaled = std::log2(x) * 0x1p14;
  const double whole = std::floor(scaled);
  const double part = scaled - whole;
  if (part < 0x1p-20 || part > 1 - 0x1p-20) [[unlikely]]
    return log2_fraction_by_squaring(r);
  return static_cast<std::uint64_t>(whole);
}

}  // namespace kvq::uniswap_v3::detail
