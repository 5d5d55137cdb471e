#pragma once
// The amount and price math of a swap step whose prices, liquidity and amount are below
// 2^128, the common case, on 128-bit values: compared, subtracted, multiplied and divided
// in registers, where the 160- and 256-bit types compare and copy four limbs at a time.
// Each gives the value of the general function it stands for, bit for bit, or nothing
// where that value is 2^128 or more, or where the general function fails.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kvq/base/force_inline.hpp"
#include "kvq/uniswap_v3/math/detail/wide_operands.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/long_division.hpp"
#include "kvq/wideint/u128_quotient.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3::detail {

using wideint::u128;

// The product of two 128-bit values, four limbs, a row at a time: each limb product
// plus what is carried into it fits 128 bits, so every sum is one add-with-carry pair
// and no more than two partial sums are live at once.
KVQ_FORCE_INLINE inline Limbs<4> mul_128(u128 a, u128 b) noexcept {
  const auto a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  const auto b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
#if defined(__x86_64__) && !defined(__clang__) && !defined(KVQ_PORTABLE_ONLY)
  // The same rows as four multiplies and one carry chain: GCC 12 turns each 128-bit sum
  // below into a zeroed register and an add-with-carry pair, and keeps partial sums on
  // the stack.
  std::uint64_t r0, r1, r2, r3;
  asm("movq %[a0], %%rax\n\t"
      "mulq %[b0]\n\t"
      "movq %%rax, %[r0]\n\t"
      "movq %%rdx, %[r1]\n\t"
      "movq %[a0], %%rax\n\t"
      "mulq %[b1]\n\t"
      "addq %%rax, %[r1]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[r2]\n\t"
      "movq %[a1], %%rax\n\t"
      "mulq %[b0]\n\t"
      "addq %%rax, %[r1]\n\t"
      "adcq %%rdx, %[r2]\n\t"
      "movq $0, %[r3]\n\t"
      "adcq $0, %[r3]\n\t"
      "movq %[a1], %%rax\n\t"
      "mulq %[b1]\n\t"
      "addq %%rax, %[r2]\n\t"
      "adcq %%rdx, %[r3]"
      : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3)
      : [a0] "rm"(a0), [a1] "rm"(a1), [b0] "rm"(b0), [b1] "rm"(b1)
      : "rax", "rdx", "cc");
  return {r0, r1, r2, r3};
#else
  const u128 p00 = u128{a0} * b0;
  const u128 row0 = u128{a0} * b1 + static_cast<std::uint64_t>(p00 >> 64);
  const u128 p10 = u128{a1} * b0 + static_cast<std::uint64_t>(row0);
  const u128 row1 = u128{a1} * b1 + static_cast<std::uint64_t>(row0 >> 64) + static_cast<std::uint64_t>(p10 >> 64);
  return {static_cast<std::uint64_t>(p00), static_cast<std::uint64_t>(p10), static_cast<std::uint64_t>(row1),
          static_cast<std::uint64_t>(row1 >> 64)};
#endif
}

// The same for an `a` mostly below 2^64, as a liquidity is: two multiplies then.
KVQ_FORCE_INLINE inline Limbs<4> mul_128_mostly_narrow(u128 a, u128 b) noexcept {
  if (static_cast<std::uint64_t>(a >> 64) != 0) return mul_128(a, b);
  const auto a0 = static_cast<std::uint64_t>(a);
  const u128 low = u128{a0} * static_cast<std::uint64_t>(b);
  const u128 high = u128{a0} * static_cast<std::uint64_t>(b >> 64) + static_cast<std::uint64_t>(low >> 64);
  return {static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(high), static_cast<std::uint64_t>(high >> 64), 0};
}

// (x + 1 when round_up and inexact) for a quotient that cannot be the largest value.
KVQ_FORCE_INLINE inline wideint::U256 rounded(const wideint::U256Quotient& q, bool round_up) noexcept {
  return round_up && q.inexact ? q.quot + 1 : q.quot;
}

// The same for a quotient that must fit 128 bits; nothing where it, or the rounding up,
// does not.
KVQ_FORCE_INLINE inline std::optional<u128> rounded(const std::optional<wideint::U128Quotient>& q,
                                                    bool round_up) noexcept {
  if (!q) return std::nullopt;
  // The carry of the rounding, added without a branch, wraps only the largest value.
  const u128 amount = q->quot + static_cast<u128>(round_up && q->inexact);
  if (amount < q->quot) return std::nullopt;
  return amount;
}

// Token0 between the non-zero prices x and y, from the liquidity times their
// difference: (liquidity << 96) * difference / (x * y).
KVQ_FORCE_INLINE inline std::optional<u128> amount0_narrow(u128 x, u128 y, const Limbs<4>& liquidity_difference,
                                                           bool round_up) noexcept {
  return rounded(wideint::divide_to_u128<96>(liquidity_difference, mul_128(x, y)), round_up);
}

// Token1 between two prices, from the liquidity times their difference: that product
// over 2^96, below 2^160. The division is a shift of the product, a double-limb shift per
// limb.
KVQ_FORCE_INLINE inline wideint::U256 amount1_narrow(const Limbs<4>& liquidity_difference, bool round_up) noexcept {
  const Limbs<4>& p = liquidity_difference;
  const auto above_96 = [&](std::size_t i) {
    return static_cast<std::uint64_t>(((static_cast<u128>(p[i + 1]) << 64) | p[i]) >> 32);
  };
  const wideint::U256 amount = wideint::U256::from_limbs(above_96(1), above_96(2), p[3] >> 32, 0);
  const bool inexact = (p[0] | (p[1] & 0xFFFFFFFFULL)) != 0;
  return round_up && inexact ? amount + 1 : amount;
}

// The same where it is below 2^128, or nothing: the product's top limbs shifted, with
// no wider value formed.
KVQ_FORCE_INLINE inline std::optional<u128> amount1_below_2_128(const Limbs<4>& liquidity_difference,
                                                                bool round_up) noexcept {
  const Limbs<4>& p = liquidity_difference;
  if ((p[3] >> 32) != 0) return std::nullopt;
  // Each limb of the amount from two of the product's, as 64-bit shifts: GCC shifts a
  // 128-bit value through both halves.
  const u128 amount = wideint::detail::join((p[3] << 32) | (p[2] >> 32), (p[2] << 32) | (p[1] >> 32));
  const bool inexact = (p[0] | (p[1] << 32)) != 0;
  if (!(round_up && inexact)) return amount;
  if (amount == ~u128{0}) return std::nullopt;
  return amount + 1;
}

// x as a double within a relative 3 * 2^-53. Above 2^64 the low limb's lowest bit is
// dropped, so that it converts as a signed value, in one instruction; the high limb
// sets the sign bit only from 2^127 on.
inline double approximate(u128 x) noexcept {
  const auto high = static_cast<std::uint64_t>(x >> 64), low = static_cast<std::uint64_t>(x);
  if (high == 0) return static_cast<double>(low);
  return static_cast<double>(high) * 0x1p64 + static_cast<double>(static_cast<std::int64_t>(low >> 1)) * 2;
}

// Whether the token0 amount between two prices stays within `limit`, when a
// double-precision estimate decides it; the operands are the liquidity, the prices'
// difference, the prices and the limit, each within a relative 2^-50. The estimate then
// lies within a relative 2^-45 of the exact fraction, rounding moves the amount by less
// than 1, and the bounds leave a margin of 2^-40 and 2 on top. Nothing when the two lie
// too close to tell.
inline std::optional<bool> amount0_clearly_within(double liquidity, double difference, double a, double b,
                                                  double limit) noexcept {
  const double amount = liquidity * difference * 0x1p96 / (a * b);
  if (amount < limit * (1 - 0x1p-40) - 2) return true;
  if (amount > limit * (1 + 0x1p-40) + 2) return false;
  return std::nullopt;
}

// The number of bits of a non-zero value.
KVQ_FORCE_INLINE inline int bit_width_nonzero(u128 x) noexcept {
  const auto high = static_cast<std::uint64_t>(x >> 64), low = static_cast<std::uint64_t>(x);
  return high != 0 ? 128 - __builtin_clzll(high) : 64 - __builtin_clzll(low);
}

// The same for the non-zero prices x and y, `difference` apart. The operands' bit widths
// alone bound the amount within a factor of 16, which mostly decides it, and more
// cheaply than converting five operands: with each value v of w bits at least 2^(w - 1)
// and below 2^w, the amount lies above 2^(e - 2) and below 2^(e + 2) times 2^(w(limit)),
// e being what the numerator's widths exceed the denominator's and the limit's by; the
// limit lies below 2^(w(limit)), and at least 2^(w(limit) - 1) when not zero. A zero
// difference makes a zero amount, which the lower bound does not cover.
// Where they do not, the double-precision estimate decides, apart from the common path.
[[gnu::noinline]] inline std::optional<bool> amount0_estimate_within(u128 x, u128 y, u128 difference, u128 liquidity,
                                                                     u128 limit) noexcept {
  return amount0_clearly_within(approximate(liquidity), approximate(difference), approximate(x), approximate(y),
                                approximate(limit));
}
KVQ_FORCE_INLINE inline std::optional<bool> amount0_clearly_within(u128 x, u128 y, u128 difference, u128 liquidity,
                                                                   u128 limit) noexcept {
  if (difference != 0 && limit != 0) {
    const int excess = bit_width_nonzero(liquidity) + bit_width_nonzero(difference) + 96 - bit_width_nonzero(x) -
                       bit_width_nonzero(y) - bit_width_nonzero(limit);
    if (excess >= 2) return false;
    if (excess <= -3) return true;
  }
  return amount0_estimate_within(x, y, difference, liquidity, limit);
}

// The price after adding (add) or removing `amount` of token0, rounded up, for a
// non-zero price and liquidity: liquidity * price * 2^96 / ((liquidity << 96) ± amount
// * price), as get_next_sqrt_price_from_amount0_rounding_up forms it when its product
// does not wrap, which a product of two 128-bit values never does. Nothing where that
// function fails or takes its other route.
KVQ_FORCE_INLINE inline std::optional<u128> price_after_amount0(u128 price, u128 liquidity, u128 amount,
                                                                bool add) noexcept {
  if (amount == 0) return price;
  const Limbs<4> numerator1 = times_q96(limbs_of(liquidity));
  const Limbs<4> product = mul_128(amount, price);
  Limbs<4> denominator;
  unsigned char carry = 0;
  for (std::size_t i = 0; i < 4; ++i)
    carry = add ? wideint::detail::add_carry(carry, numerator1[i], product[i], denominator[i])
                : wideint::detail::sub_borrow(carry, numerator1[i], product[i], denominator[i]);
  // A sum that wraps takes the other route; a difference must stay above zero.
  if (carry != 0 || (!add && (denominator[0] | denominator[1] | denominator[2] | denominator[3]) == 0))
    return std::nullopt;
  return rounded(wideint::divide_to_u128<96>(mul_128(liquidity, price), denominator), true);
}

// The price after adding (add) or removing `amount` of token1, rounded down, for a
// non-zero liquidity: price ± amount * 2^96 / liquidity, the quotient rounded down
// when adding and up when removing. Nothing where the general function fails.
KVQ_FORCE_INLINE inline std::optional<u128> price_after_amount1(u128 price, u128 liquidity, u128 amount,
                                                                bool add) noexcept {
  const std::optional<u128> quotient =
      rounded(wideint::divide_to_u128<96>(limbs_of(amount), limbs_of(liquidity)), !add);
  if (!quotient) return std::nullopt;
  if (add) {
    const u128 sum = price + *quotient;
    if (sum < price) return std::nullopt;
    return sum;
  }
  if (price <= *quotient) return std::nullopt;
  return price - *quotient;
}

}  // namespace kvq::uniswap_v3::detail
