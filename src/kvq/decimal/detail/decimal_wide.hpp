#pragma once
// Internal to the decimal: wide integers for the rare results that do not fit 128
// bits, and the rule that fits an exact result into 96 bits and 28 places.
// Included only by the decimal's own sources.
#include <optional>

#include <boost/multiprecision/cpp_int.hpp>

#include "kvq/decimal/decimal.hpp"

namespace kvq::decimal::detail {

namespace mp = boost::multiprecision;
using U256 = mp::number<mp::cpp_int_backend<256, 256, mp::unsigned_magnitude, mp::unchecked, void>>;
using U512 = mp::number<mp::cpp_int_backend<512, 512, mp::unsigned_magnitude, mp::unchecked, void>>;
using I512 = mp::number<mp::cpp_int_backend<512, 512, mp::signed_magnitude, mp::unchecked, void>>;

constexpr u128 pow10_u128(unsigned n) noexcept {
  u128 r = 1;
  while (n--) r *= 10;
  return r;
}

inline constexpr u128 kPow10[] = {
    pow10_u128(0),  pow10_u128(1),  pow10_u128(2),  pow10_u128(3),  pow10_u128(4),  pow10_u128(5),  pow10_u128(6),
    pow10_u128(7),  pow10_u128(8),  pow10_u128(9),  pow10_u128(10), pow10_u128(11), pow10_u128(12), pow10_u128(13),
    pow10_u128(14), pow10_u128(15), pow10_u128(16), pow10_u128(17), pow10_u128(18), pow10_u128(19), pow10_u128(20),
    pow10_u128(21), pow10_u128(22), pow10_u128(23), pow10_u128(24), pow10_u128(25), pow10_u128(26), pow10_u128(27),
    pow10_u128(28), pow10_u128(29), pow10_u128(30), pow10_u128(31), pow10_u128(32), pow10_u128(33), pow10_u128(34),
    pow10_u128(35), pow10_u128(36), pow10_u128(37), pow10_u128(38)};

inline U512 to_wide(u128 v) {
  return (U512(static_cast<std::uint64_t>(v >> 64)) << 64) | U512(static_cast<std::uint64_t>(v));
}
inline u128 to_u128(const U512& v) {
  return u128{static_cast<std::uint64_t>(v >> 64)} << 64 | static_cast<std::uint64_t>(v & U512(~std::uint64_t{0}));
}
U512 pow10_wide(unsigned n);

// n / 10^k rounded half to even.
u128 round_div_pow10(u128 n, unsigned k) noexcept;
U512 round_div_pow10(const U512& n, unsigned k);

// The decimal nearest to n / 10^scale at the largest scale <= min(scale, 28) whose
// mantissa fits 96 bits (rounded half to even); nothing when even scale 0 does not
// fit. Most results already fit as they are, so that test is inline; dropping places
// is not.
std::optional<Decimal> fit_by_rounding(u128 n, unsigned scale, bool negative) noexcept;
inline std::optional<Decimal> fit(u128 n, unsigned scale, bool negative) noexcept {
  if (scale <= Decimal::kMaxScale && n <= Decimal::kMaxMantissa)
    return Decimal::from_parts(n, scale, negative && n != 0);
  return fit_by_rounding(n, scale, negative);
}
std::optional<Decimal> fit(const U512& n, unsigned scale, bool negative);

// ±digits × 10^exponent: exact as an integer when it fits 96 bits, else fitted and
// without trailing fraction zeros; NaN when even scale 0 does not fit.
Decimal from_scientific(u128 digits, int exponent, bool negative) noexcept;

}  // namespace kvq::decimal::detail
