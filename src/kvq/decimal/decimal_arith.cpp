// Checked arithmetic and numeric comparison. The common cases stay in 128 bits;
// wide integers are used only when an exact intermediate needs more.
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>

#include "kvq/decimal/decimal.hpp"
#include "kvq/decimal/detail/decimal_wide.hpp"

namespace kvq::decimal {

using detail::fit;
using detail::kPow10;
using detail::to_wide;
using detail::U512;

namespace {

// The largest mantissa that 10^k can scale within 128 bits, by k: a table, since a
// 128-bit division is a library call and sums meet this test at every scale change.
constexpr auto kScalableLimits = [] {
  std::array<u128, std::size(kPow10)> limits{};
  for (std::size_t k = 0; k < limits.size(); ++k) limits[k] = ~u128{0} / kPow10[k];
  return limits;
}();

// Magnitude of a scaled up by `shift` places, when that fits 128 bits.
bool scaled_fits(u128 m, unsigned shift) noexcept {
  return shift < kScalableLimits.size() && m <= kScalableLimits[shift];
}

// The most places a 64-bit mantissa is scaled by in one 64-bit product: 10^19 < 2^64.
constexpr unsigned kMaxNarrowShift = 19;

Decimal or_nan(const std::optional<Decimal>& d) noexcept { return d ? *d : Decimal::nan(); }

// Sum of ±a and ±b at the larger scale, whatever the sizes. Kept apart from its callers:
// out of g++'s analysis across calls too (noipa), which clang does not know.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
Decimal add_signed_wide(const Decimal& a, bool a_negative, const Decimal& b, bool b_negative) {
  const unsigned scale = std::max(a.scale(), b.scale());
  const unsigned sa = scale - a.scale(), sb = scale - b.scale();
  const u128 ma = a.mantissa(), mb = b.mantissa();
  if (scaled_fits(ma, sa) && scaled_fits(mb, sb)) {
    const u128 x = ma * kPow10[sa], y = mb * kPow10[sb];
    if (a_negative == b_negative) {
      if (x <= ~u128{0} - y) return or_nan(fit(x + y, scale, a_negative));
    } else {
      return x >= y ? or_nan(fit(x - y, scale, a_negative)) : or_nan(fit(y - x, scale, b_negative));
    }
  }
  const U512 x = to_wide(ma) * detail::pow10_wide(sa), y = to_wide(mb) * detail::pow10_wide(sb);
  if (a_negative == b_negative) return or_nan(fit(U512(x + y), scale, a_negative));
  return x >= y ? or_nan(fit(U512(x - y), scale, a_negative)) : or_nan(fit(U512(y - x), scale, b_negative));
}

// m scaled up by `shift` places when that is one 64-bit product that fits the mantissa;
// nothing otherwise.
std::optional<u128> narrow_scaled(u128 m, unsigned shift) noexcept {
  if (shift > kMaxNarrowShift || m > UINT64_MAX) return std::nullopt;
  const u128 scaled = u128{static_cast<std::uint64_t>(m)} * static_cast<std::uint64_t>(kPow10[shift]);
  if (scaled > Decimal::kMaxMantissa) return std::nullopt;
  return scaled;
}

// ±a plus ±b when it needs no wide integer and no rounding, as most sums do: a mantissa
// below 2^64 scaled by at most 19 places, then one addition whose result fits as it
// is; nothing otherwise.
[[gnu::always_inline]] inline std::optional<Decimal> narrow_sum(const Decimal& a, bool a_negative, const Decimal& b,
                                                                bool b_negative) noexcept {
  u128 x = a.mantissa(), y = b.mantissa();
  const unsigned scale = std::max(a.scale(), b.scale());
  if (a.scale() != b.scale()) {
    const std::optional<u128> scaled =
        a.scale() < b.scale() ? narrow_scaled(x, scale - a.scale()) : narrow_scaled(y, scale - b.scale());
    if (!scaled) return std::nullopt;
    (a.scale() < b.scale() ? x : y) = *scaled;
  }
  // Both below 2^96: the sum fits 128 bits and a difference fits the mantissa.
  if (a_negative == b_negative) {
    const u128 sum = x + y;
    if (sum > Decimal::kMaxMantissa) return std::nullopt;
    return Decimal::from_parts(sum, scale, a_negative && sum != 0);
  }
  return x >= y ? Decimal::from_parts(x - y, scale, a_negative && x != y)
                : Decimal::from_parts(y - x, scale, b_negative);
}

// Sum of ±a and ±b at the larger scale.
Decimal add_signed(const Decimal& a, bool a_negative, const Decimal& b, bool b_negative) noexcept {
  if (a.is_nan() || b.is_nan()) return Decimal::nan();
  if (const std::optional<Decimal> sum = narrow_sum(a, a_negative, b, b_negative)) return *sum;
  return add_signed_wide(a, a_negative, b, b_negative);
}

// Exact quotient when it ends within 28 places, at the smallest such scale not
// below the preferred one; otherwise rounded at the largest scale that fits.
std::optional<Decimal> divide_wide(const Decimal& a, const Decimal& b, bool negative) {
  const int preferred = std::max(0, int(a.scale()) - int(b.scale()));
  const U512 ma = to_wide(a.mantissa()), mb = to_wide(b.mantissa());
  static const U512 max = to_wide(Decimal::kMaxMantissa);
  // value = ma / mb * 10^(b.scale - a.scale); at scale t the mantissa is
  // ma * 10^(t + b.scale - a.scale) / mb.
  const auto scaled = [&](int t) {
    const int e = t + int(b.scale()) - int(a.scale());
    return e >= 0 ? std::pair{U512(ma * detail::pow10_wide(unsigned(e))), mb}
                  : std::pair{ma, U512(mb * detail::pow10_wide(unsigned(-e)))};
  };
  for (int t = preferred; t <= int(Decimal::kMaxScale); ++t) {
    const auto [n, d] = scaled(t);
    U512 q, r;
    detail::mp::divide_qr(n, d, q, r);
    if (q > max) break;
    if (r == 0) return Decimal::from_parts(detail::to_u128(q), unsigned(t), negative && q != 0);
  }
  for (int t = int(Decimal::kMaxScale); t >= 0; --t) {
    const auto [n, d] = scaled(t);
    U512 q, r;
    detail::mp::divide_qr(n, d, q, r);
    const U512 twice = r * 2;
    if (twice > d || (twice == d && (q & 1) != 0)) ++q;
    if (q <= max) return Decimal::from_parts(detail::to_u128(q), unsigned(t), negative && q != 0);
  }
  return std::nullopt;
}

[[gnu::noinline]] Decimal multiply_wide(u128 ma, u128 mb, unsigned scale, bool negative) {
  // Checked by the multiplication itself, not by a 128-bit division.
  if (u128 product; !__builtin_mul_overflow(ma, mb, &product)) return or_nan(fit(product, scale, negative));
  return or_nan(fit(U512(to_wide(ma) * to_wide(mb)), scale, negative));
}

}  // namespace

Decimal operator+(const Decimal& a, const Decimal& b) noexcept {
  return add_signed(a, a.is_negative(), b, b.is_negative());
}

Decimal operator-(const Decimal& a, const Decimal& b) noexcept {
  return add_signed(a, a.is_negative(), b, !b.is_negative());
}

Decimal operator*(const Decimal& a, const Decimal& b) noexcept {
  if (a.is_nan() || b.is_nan()) return Decimal::nan();
  const bool negative = a.is_negative() != b.is_negative();
  const unsigned scale = a.scale() + b.scale();
  const u128 ma = a.mantissa(), mb = b.mantissa();
  if (ma <= UINT64_MAX && mb <= UINT64_MAX) {
    // A 64-bit product always fits 128 bits.
    const u128 product = u128{static_cast<std::uint64_t>(ma)} * static_cast<std::uint64_t>(mb);
    return or_nan(fit(product, scale, negative));
  }
  return multiply_wide(ma, mb, scale, negative);
}

Decimal operator/(const Decimal& a, const Decimal& b) noexcept {
  if (a.is_nan() || b.is_nan() || b.is_zero()) return Decimal::nan();
  const bool negative = a.is_negative() != b.is_negative();
  if (a.scale() >= b.scale()) {
    // Long division in 128 bits, several digits at a time.
    const u128 d = b.mantissa();
    u128 q = a.mantissa() / d, r = a.mantissa() % d;
    unsigned t = a.scale() - b.scale();
    bool exhausted = false;
    while (r != 0 && t < Decimal::kMaxScale && !exhausted) {
      unsigned k = std::min(9u, Decimal::kMaxScale - t);
      for (;; k = 1) {
        const u128 next_r = r * kPow10[k];  // r < d < 2^96, so this fits
        if (q <= Decimal::kMaxMantissa / kPow10[k]) {
          const u128 next_q = q * kPow10[k] + next_r / d;
          if (next_q <= Decimal::kMaxMantissa) {
            q = next_q;
            r = next_r % d;
            t += k;
            // An exact quotient stops at the first place where it ends.
            for (unsigned added = k; r == 0 && added > 0 && q % 10 == 0; --added) {
              q /= 10;
              --t;
            }
            break;
          }
        }
        if (k == 1) {
          exhausted = true;
          break;
        }
      }
    }
    if (r != 0) {
      const u128 twice = r * 2;
      if (twice > d || (twice == d && (q & 1))) ++q;
    }
    if (q <= Decimal::kMaxMantissa) return Decimal::from_parts(q, t, negative && q != 0);
  }
  return or_nan(divide_wide(a, b, negative));
}

std::partial_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
  if (a.is_nan() || b.is_nan()) return std::partial_ordering::unordered;
  const bool za = a.is_zero(), zb = b.is_zero();
  const int sign_a = za ? 0 : (a.is_negative() ? -1 : 1), sign_b = zb ? 0 : (b.is_negative() ? -1 : 1);
  if (sign_a != sign_b) return sign_a <=> sign_b;
  if (sign_a == 0) return std::partial_ordering::equivalent;
  const unsigned scale = std::max(a.scale(), b.scale());
  const unsigned sa = scale - a.scale(), sb = scale - b.scale();
  std::strong_ordering magnitude = std::strong_ordering::equal;
  if (scaled_fits(a.mantissa(), sa) && scaled_fits(b.mantissa(), sb))
    magnitude = a.mantissa() * kPow10[sa] <=> b.mantissa() * kPow10[sb];
  else {
    const U512 x = to_wide(a.mantissa()) * detail::pow10_wide(sa), y = to_wide(b.mantissa()) * detail::pow10_wide(sb);
    magnitude =
        x < y ? std::strong_ordering::less : (x > y ? std::strong_ordering::greater : std::strong_ordering::equal);
  }
  return sign_a > 0 ? std::partial_ordering(magnitude) : std::partial_ordering(0 <=> magnitude);
}

Decimal min(const Decimal& a, const Decimal& b) noexcept {
  if (a.is_nan() || b.is_nan()) return Decimal::nan();
  return b < a ? b : a;
}

Decimal max(const Decimal& a, const Decimal& b) noexcept {
  if (a.is_nan() || b.is_nan()) return Decimal::nan();
  return b > a ? b : a;
}

Decimal Decimal::abs() const noexcept { return is_nan() ? *this : from_parts(mantissa(), scale_, false); }

Decimal Decimal::operator-() const noexcept {
  return is_nan() ? *this : from_parts(mantissa(), scale_, !is_negative() && !is_zero());
}

bool Decimal::is_integer() const noexcept { return !is_nan() && mantissa() % kPow10[scale_] == 0; }

Decimal Decimal::normalized() const noexcept {
  if (is_nan()) return *this;
  u128 m = mantissa();
  unsigned s = scale_;
  while (s > 0 && m > UINT64_MAX && m % 10 == 0) {
    m /= 10;
    --s;
  }
  // Below 2^64 a division by 10 is a multiplication, where a 128-bit one is a library
  // call: the rest of the zeros go at that width.
  if (m <= UINT64_MAX) {
    auto narrow = static_cast<std::uint64_t>(m);
    while (s > 0 && narrow % 10 == 0) {
      narrow /= 10;
      --s;
    }
    m = narrow;
  }
  return from_parts(m, s, is_negative());
}

}  // namespace kvq::decimal
