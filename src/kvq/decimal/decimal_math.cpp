#include "kvq/decimal/decimal_math.hpp"

#include <string_view>

#include "kvq/decimal/detail/decimal_wide.hpp"

namespace kvq::decimal {

namespace {

using detail::I512;
using detail::U512;

// Fixed point with 40 fraction digits: twelve guard digits beyond the 28 that a
// decimal keeps, so the series' own rounding stays below the last kept place.
constexpr unsigned kPlaces = 40;

const I512& one() {
  static const I512 value = I512(detail::pow10_wide(kPlaces));
  return value;
}

// A constant given with more digits than kPlaces, rounded to kPlaces.
I512 constant(std::string_view digits_after_point_shifted, unsigned places) {
  U512 v = 0;
  for (char c : digits_after_point_shifted) v = v * 10 + unsigned(c - '0');
  return I512(detail::round_div_pow10(v, places - kPlaces));
}

struct Constants {
  I512 ln2, ln10, two_over_sqrt_pi, inv_sqrt2;
};

const Constants& constants() {
  static const Constants c{
      constant("693147180559945309417232121458176568075500134360255254120680", 60),
      constant("2302585092994045684017991454684364207601101488628772976033330", 60),
      constant("1128379167095512573896158903121545171688101258657997713688180", 60),
      constant("707106781186547524400844362104849039284835937688474036588340", 60),
  };
  return c;
}

I512 to_fixed(const Decimal& d) {
  I512 v = I512(detail::to_wide(d.mantissa())) * I512(detail::pow10_wide(kPlaces - d.scale()));
  return d.is_negative() ? I512(-v) : v;
}

Decimal from_fixed(const I512& v) {
  const bool negative = v < 0;
  const auto fitted = detail::fit(U512(negative ? I512(-v) : v), kPlaces, negative);
  return fitted ? fitted->normalized() : Decimal::nan();
}

I512 mul(const I512& a, const I512& b) { return a * b / one(); }
I512 div(const I512& a, const I512& b) { return a * one() / b; }

// e^x for x >= 0 in fixed point: the Taylor series of x / 2^12, squared 12 times.
I512 exp_fixed(const I512& x) {
  constexpr unsigned kHalvings = 12;
  const I512 r = x >> kHalvings;
  I512 sum = one(), term = one();
  for (unsigned n = 1; term != 0; ++n) {
    term = mul(term, r) / n;
    sum += term;
  }
  for (unsigned i = 0; i < kHalvings; ++i) sum = mul(sum, sum);
  return sum;
}

// ln x for x > 0 in fixed point: x = 2^k * y with y in [1, 2), then
// ln y = 2 atanh((y - 1) / (y + 1)).
I512 ln_fixed(I512 y) {
  int k = 0;
  const I512 two = one() * 2;
  while (y >= two) {
    y >>= 1;  // the bits shifted out are below the fixed point's precision only
    ++k;      // for huge x, where they do not matter at 28 places
  }
  while (y < one()) {
    y <<= 1;
    --k;
  }
  const I512 z = div(y - one(), y + one()), z2 = mul(z, z);
  I512 sum = 0, power = z;
  for (unsigned n = 1; power != 0; n += 2) {
    sum += power / n;
    power = mul(power, z2);
  }
  return sum * 2 + constants().ln2 * k;
}

// erf for |x| < 9: 2/sqrt(pi) * e^-x^2 * sum 2^n x^(2n+1) / (1*3*...*(2n+1)); the
// terms are all of one sign, and the e^-x^2 factor is applied as a division by
// e^x^2 so no precision is lost to cancellation or tiny factors.
I512 erf_fixed(const I512& x) {
  static const I512 nine = one() * 9;
  if (x >= nine) return one();
  if (x <= -nine) return -one();
  const I512 x2 = mul(x, x);
  I512 sum = x, term = x;
  for (unsigned n = 0; term != 0; ++n) {
    term = mul(term, x2) * 2 / (2 * n + 3);
    sum += term;
  }
  return div(mul(constants().two_over_sqrt_pi, sum), exp_fixed(x2));
}

bool positive(const Decimal& x) { return !x.is_nan() && !x.is_zero() && !x.is_negative(); }

}  // namespace

Decimal exp(const Decimal& x) {
  if (x.is_nan()) return x;
  // e^66.6 already exceeds the largest decimal; stop before the fixed point grows.
  static const Decimal limit(67);
  if (x.abs() > limit) return Decimal::nan();
  const I512 e = exp_fixed(to_fixed(x.abs()));
  const Decimal magnitude = from_fixed(e);
  if (magnitude.is_nan()) return magnitude;
  return x.is_negative() ? from_fixed(div(one(), e)) : magnitude;
}

Decimal ln(const Decimal& x) { return positive(x) ? from_fixed(ln_fixed(to_fixed(x))) : Decimal::nan(); }

Decimal log10(const Decimal& x) {
  return positive(x) ? from_fixed(div(ln_fixed(to_fixed(x)), constants().ln10)) : Decimal::nan();
}

Decimal sqrt(const Decimal& x) {
  if (x.is_nan() || (x.is_negative() && !x.is_zero())) return Decimal::nan();
  // floor(sqrt(m / 10^s) * 10^40) = isqrt(m * 10^(80 - s)).
  const U512 n = detail::to_wide(x.mantissa()) * detail::pow10_wide(2 * kPlaces - x.scale());
  return from_fixed(I512(boost::multiprecision::sqrt(n)));
}

Decimal erf(const Decimal& x) { return x.is_nan() ? x : from_fixed(erf_fixed(to_fixed(x))); }

Decimal normal_cdf(const Decimal& x) {
  if (x.is_nan()) return x;
  return from_fixed((one() + erf_fixed(mul(to_fixed(x), constants().inv_sqrt2))) / 2);
}

Decimal powi(const Decimal& base, std::int64_t exponent) {
  if (base.is_nan()) return base;
  const std::uint64_t magnitude = exponent < 0 ? 0 - std::uint64_t(exponent) : std::uint64_t(exponent);
  if (magnitude > 0xffffffffULL) return Decimal::nan();
  Decimal result(1), square = base;
  for (std::uint64_t bits = magnitude; bits != 0; bits >>= 1) {
    if (bits & 1) result = result * square;
    if (result.is_nan()) return result;
    if (bits > 1) square = square * square;
    if (square.is_nan()) return square;
  }
  return exponent < 0 ? Decimal(1) / result : result;
}

Decimal pow(const Decimal& base, const Decimal& exponent) {
  if (base.is_nan() || exponent.is_nan()) return Decimal::nan();
  static const Decimal one_value(1);
  if (exponent.is_zero()) return one_value;
  if (base.is_zero()) return Decimal(0);
  if (base == one_value) return one_value;
  if (exponent == one_value) return base;
  const Decimal e = exponent.normalized();
  if (e.scale() == 0) {
    const u128 m = e.mantissa();
    if (m > 0xffffffffULL) return Decimal::nan();
    return powi(base, e.is_negative() ? -std::int64_t(m) : std::int64_t(m));
  }
  const Decimal magnitude = exp(e * ln(base.abs()));
  return base.is_negative() ? -magnitude : magnitude;
}

}  // namespace kvq::decimal
