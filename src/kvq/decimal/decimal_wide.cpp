#include "kvq/decimal/detail/decimal_wide.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "kvq/wideint/division_steps.hpp"

namespace kvq::decimal::detail {

U512 pow10_wide(unsigned n) {
  static const auto table = [] {
    std::array<U512, 128> t;
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
  }();
  return table.at(n);
}

u128 round_div_pow10(u128 n, unsigned k) noexcept {
  if (k == 0) return n;
  if (k > 38) return 0;
  const u128 d = kPow10[k], half = d / 2;
  u128 q, r;
  if (d <= UINT64_MAX) {
    // A 64-bit divisor: two hardware divides, the high limb's remainder carried into the
    // low limb's, rather than a 128-bit library division.
    const auto divisor = static_cast<std::uint64_t>(d), high = static_cast<std::uint64_t>(n >> 64);
    const auto low = wideint::detail::divide_2by1_hw(high % divisor, static_cast<std::uint64_t>(n), divisor);
    q = u128{high / divisor} << 64 | low.quot;
    r = low.rem;
  } else {
    q = n / d;
    r = n % d;
  }
  return (r > half || (r == half && (q & 1))) ? q + 1 : q;
}

U512 round_div_pow10(const U512& n, unsigned k) {
  if (k == 0) return n;
  const U512 d = pow10_wide(k);
  U512 q, r;
  mp::divide_qr(n, d, q, r);
  const U512 twice = r * 2;
  return (twice > d || (twice == d && (q & 1) != 0)) ? U512(q + 1) : q;
}

namespace {

// 2^96 * 10^k: below it, n / 10^k truncated fits the mantissa. From k = 10 on every
// 128-bit n is below.
constexpr auto kMantissaBounds = [] {
  std::array<u128, 10> bounds{};
  for (std::size_t k = 0; k < bounds.size(); ++k) bounds[k] = (Decimal::kMaxMantissa + 1) * kPow10[k];
  return bounds;
}();

// The fewest places to drop for n's truncated quotient to fit the mantissa. Rounding
// can only need more, so no fewer are worth a division.
unsigned places_to_fit(u128 n) noexcept {
  unsigned k = 0;
  while (k < kMantissaBounds.size() && n >= kMantissaBounds[k]) ++k;
  return k;
}

}  // namespace

std::optional<Decimal> fit_by_rounding(u128 n, unsigned scale, bool negative) noexcept {
  unsigned k = std::max(scale > Decimal::kMaxScale ? scale - Decimal::kMaxScale : 0, places_to_fit(n));
  for (;; ++k) {
    if (k > scale) return std::nullopt;
    const u128 q = round_div_pow10(n, k);
    if (q <= Decimal::kMaxMantissa) return Decimal::from_parts(q, scale - k, negative && q != 0);
  }
}

std::optional<Decimal> fit(const U512& n, unsigned scale, bool negative) {
  static const U512 max = to_wide(Decimal::kMaxMantissa);
  unsigned k = scale > Decimal::kMaxScale ? scale - Decimal::kMaxScale : 0;
  for (;; ++k) {
    if (k > scale) return std::nullopt;
    const U512 q = round_div_pow10(n, k);
    if (q <= max) return Decimal::from_parts(to_u128(q), scale - k, negative && q != 0);
  }
}

Decimal from_scientific(u128 digits, int exponent, bool negative) noexcept {
  if (digits == 0) return Decimal(0);
  if (exponent >= 0) {
    if (exponent > 28 || digits > Decimal::kMaxMantissa / kPow10[exponent]) return Decimal::nan();
    return Decimal::from_parts(digits * kPow10[exponent], 0, negative);
  }
  const auto scale = static_cast<unsigned>(-exponent);
  // Digits that end in no zero and fit as they are, as a double's shortest digits
  // mostly do, are the decimal itself: nothing to round, nothing to strip.
  if (scale <= Decimal::kMaxScale && digits <= UINT64_MAX && static_cast<std::uint64_t>(digits) % 10 != 0)
    return Decimal::from_parts(digits, scale, negative);
  const auto fitted = fit(digits, scale, negative);
  return fitted ? fitted->normalized() : Decimal::nan();
}

}  // namespace kvq::decimal::detail
