// The straight-line divisions for quotients of one or two limbs against the general long
// division, bit for bit: quotient, whether it fits (256 or 128 bits), whether a remainder
// is left. Edge shapes from a table, then seeded random quotients, divisors and remainders.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>

#include "kvq/wideint/division.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/long_division.hpp"
#include "kvq/wideint/u128_quotient.hpp"
#include "kvq/wideint/uint512.hpp"

namespace kvq::wideint {
namespace {

using Limbs6 = std::array<std::uint64_t, 6>;
using Limbs4 = std::array<std::uint64_t, 4>;

constexpr std::uint64_t ONES = ~std::uint64_t{0};
constexpr std::uint64_t TOP = std::uint64_t{1} << 63;

// u / d by the divisions under test and by the general one, compared.
void expect_same_quotient(const Limbs6& u, const Limbs4& d) {
  const U256Quotient fast = divide_to_u256(u, d);
  const std::optional<U128Quotient> narrow = divide_to_u128(u, d);
  U512 wide;
  for (std::size_t i = 0; i < 6; ++i) wide.limbs[i] = u[i];
  U256 divisor;
  divisor.limbs = d;
  const U512DivMod general = divmod(wide, divisor);
  const bool fits =
      (general.quot.limbs[4] | general.quot.limbs[5] | general.quot.limbs[6] | general.quot.limbs[7]) == 0;
  SCOPED_TRACE(::testing::Message() << "u = " << wide.high() << ":" << wide.low() << ", d = " << divisor);
  EXPECT_EQ(fast.fits, fits);
  if (fits) {
    EXPECT_EQ(fast.quot, general.quot.low());
  }
  EXPECT_EQ(fast.inexact, !general.rem.is_zero());
  const bool fits_u128 = fits && general.quot.low().fits_u128();
  ASSERT_EQ(narrow.has_value(), fits_u128);
  if (fits_u128) {
    EXPECT_EQ(U256::from_u128(narrow->quot), general.quot.low());
    EXPECT_EQ(narrow->inexact, !general.rem.is_zero());
  }
}

// q * d + r as six limbs (q below 2^128, r below d), for quotients the short division takes.
Limbs6 compose(std::uint64_t q0, std::uint64_t q1, const Limbs4& d, const Limbs4& r) {
  const std::array<std::uint64_t, 2> q{q0, q1};
  const auto product = detail::mul_limbs<4, 2>(d.data(), q.data());
  Limbs6 u;
  unsigned char carry = 0;
  for (std::size_t i = 0; i < 6; ++i) carry = detail::add_carry(carry, product[i], i < 4 ? r[i] : 0, u[i]);
  return u;
}

TEST(ShortDivision, EdgeShapesMatchTheLongDivision) {
  const struct Case {
    Limbs6 u;
    Limbs4 d;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, {1, 1, 0, 0}},                             // zero dividend
      {{5, 0, 0, 0, 0, 0}, {0, 1, 0, 0}},                             // dividend below the divisor
      {{0, 0, 1, 0, 0, 0}, {0, 0, 1, 0}},                             // equal
      {{ONES, ONES, ONES, ONES, ONES, 0}, {ONES, ONES, ONES, ONES}},  // top limbs equal the divisor's
      {{0, ONES, ONES, ONES, ONES, ONES}, {ONES, ONES, ONES, ONES}},
      {{ONES, ONES, ONES, 0, 0, 0}, {ONES, TOP, 0, 0}},      // normalised two-limb divisor
      {{ONES, ONES, ONES, ONES, 0, 0}, {1, 1, 0, 0}},        // quotient of two full limbs
      {{0, 0, 0, 0, TOP, 0}, {1, 0, 0, 1}},                  // divisor with a one-bit top limb
      {{ONES, ONES, ONES, ONES, ONES, ONES}, {0, 0, 1, 0}},  // quotient too wide for the short path
      {{ONES, ONES, ONES, ONES, ONES, ONES}, {ONES, ONES, 0, 0}},
      {{0, 0, TOP, ONES, ONES, 0}, {0, ONES, ONES, 0}},    // an add-back step
      {{ONES, ONES, 6, 0, 0, 0}, {7, 0, 0, 0}},            // one-limb divisor, quotient just below 2^128
      {{0, 0, 7, 0, 0, 0}, {7, 0, 0, 0}},                  // one-limb divisor, quotient 2^128
      {{ONES, ONES, 0, 0, ONES, 0}, {0, 0, 1, 0}},         // quotient just below 2^128
      {{0, ONES, ONES, TOP, ONES, 0}, {1, 0, TOP, ONES}},  // the top limbs equal the divisor's top limb
  };
  for (const Case& c : cases) expect_same_quotient(c.u, c.d);
}

TEST(ShortDivision, RandomQuotientsMatchTheLongDivision) {
  std::mt19937_64 rng(20261214);
  // Limbs with a bias towards the values where the estimates go wrong: all ones, zero,
  // the top bit alone.
  const auto limb = [&] {
    switch (rng() % 8) {
      case 0: return ONES;
      case 1: return std::uint64_t{0};
      case 2: return TOP;
      case 3: return rng() >> (rng() % 64);
      default: return rng();
    }
  };
  for (int n = 0; n < 200'000; ++n) {
    const int dn = 2 + static_cast<int>(rng() % 3);
    Limbs4 d{}, r{};
    for (int i = 0; i < dn; ++i) d[static_cast<std::size_t>(i)] = limb();
    if (d[static_cast<std::size_t>(dn - 1)] == 0) d[static_cast<std::size_t>(dn - 1)] = 1 + (rng() >> 1);
    // The remainder: zero, just below the divisor, or any value below it.
    const int shape = static_cast<int>(rng() % 4);
    for (int i = 0; i < dn; ++i) r[static_cast<std::size_t>(i)] = shape == 0 ? 0 : d[static_cast<std::size_t>(i)];
    if (shape != 0) {
      U256 below;
      below.limbs = r;
      below = below - 1;
      if (shape >= 2) {
        U256 any;
        for (std::size_t i = 0; i < 4; ++i) any.limbs[i] = rng();
        below = any % (below + 1);
      }
      r = below.limbs;
    }
    const std::uint64_t q1 = rng() % 3 == 0 ? 0 : limb();
    expect_same_quotient(compose(limb(), q1, d, r), d);
    // And a dividend of any shape.
    Limbs6 u;
    for (auto& x : u) x = limb();
    expect_same_quotient(u, d);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ShortDivision, ScaledDividendsMatchTheDividendShifted) {
  std::mt19937_64 rng(20261216);
  for (int n = 0; n < 100'000; ++n) {
    // x * 2^96, against a divisor of one to four limbs whose top limb has any number of
    // leading zeros: both ways the shifts can add up.
    const auto top = [&] { return rng() % 2 ? rng() >> (rng() % 64) : 0; };
    const std::array<std::uint64_t, 4> x{rng(), top(), top(), top()};
    Limbs4 d{};
    const std::size_t dn = 1 + rng() % 4;
    for (std::size_t i = 0; i < dn; ++i) d[i] = rng();
    d[dn - 1] = (d[dn - 1] >> (rng() % 64)) | 1;
    const Limbs6 scaled{
        0,         x[0] << 32, (x[1] << 32) | (x[0] >> 32), (x[2] << 32) | (x[1] >> 32), (x[3] << 32) | (x[2] >> 32),
        x[3] >> 32};
    expect_same_quotient(scaled, d);
    const std::optional<U128Quotient> by_scaling = divide_to_u128<96>(x, d);
    const std::optional<U128Quotient> by_shifting = divide_to_u128(scaled, d);
    ASSERT_EQ(by_scaling.has_value(), by_shifting.has_value());
    if (by_scaling) {
      EXPECT_EQ(by_scaling->quot, by_shifting->quot);
      EXPECT_EQ(by_scaling->inexact, by_shifting->inexact);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// a * b / d against the long division of the product.
void expect_mul_div_as_long_division(u128 a, std::uint64_t b, std::uint64_t d) {
  const std::optional<U128Quotient> q = mul_div_to_u128(a, b, d);
  const U512DivMod general = divmod(mul_wide(U256::from_u128(a), b), U256(d));
  const bool fits = general.quot.high().is_zero() && general.quot.low().fits_u128();
  SCOPED_TRACE(::testing::Message() << "a = " << U256::from_u128(a) << ", b = " << b << ", d = " << d);
  ASSERT_EQ(q.has_value(), fits);
  if (fits) {
    EXPECT_EQ(U256::from_u128(q->quot), general.quot.low());
    EXPECT_EQ(q->inexact, !general.rem.is_zero());
  }
}

TEST(ShortDivision, OneLimbDivisorsMatchTheLongDivision) {
  std::mt19937_64 rng(20261215);
  for (int n = 0; n < 100'000; ++n) {
    const std::uint64_t d = rng() >> (rng() % 64) | 1;
    const std::uint64_t a0 = rng(), a1 = rng() >> (rng() % 64), b = rng() >> (rng() % 64);
    // Dividends just below and at d * 2^128, then any.
    const std::uint64_t top = rng() % 4 == 0 ? d - rng() % 2 : rng() % d;
    expect_same_quotient({a0, a1, top, 0, 0, 0}, {d, 0, 0, 0});
    expect_mul_div_as_long_division((u128{a1} << 64) | a0, b, d);
    if (::testing::Test::HasFailure()) return;
  }
}

// A one-limb a, whose product with b has two limbs: its quotient of one limb or of two,
// at the divisors' and factors' extremes.
TEST(ShortDivision, OneLimbFactorsAtTheQuotientLimbBoundary) {
  constexpr std::uint64_t MAX = ~std::uint64_t{0};
  for (const std::uint64_t d : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{999'999}, std::uint64_t{1'000'000},
                                std::uint64_t{1} << 63, MAX - 1, MAX})
    for (const std::uint64_t a : {std::uint64_t{0}, std::uint64_t{1}, d - 1, d, d + 1, std::uint64_t{1} << 63, MAX})
      for (const std::uint64_t b : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{999'999}, d - 1, d, MAX - 1, MAX})
        expect_mul_div_as_long_division(a, b, d);
}

}  // namespace
}  // namespace kvq::wideint
