/*
 * Computes a pool's exchange rate from the decimal text of its square-root price. The text becomes
 * a limb integer, nearest_double rounds that once, and the quotient by 2^96 is squared and scaled
 * by the decimals factor. The order of the floating-point steps is part of the result: regrouping
 * them can change the last bits.
 */
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/sqrt_price_rate.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

#include "kvq/market_data/rows/number_text_limits.hpp"

namespace kvq::market_data {
namespace {

constexpr std::uint64_t kTen19 = 10'000'000'000'000'000'000ULL;  // the largest power of 10 in 64 bits

// Indexed by the number of digits in a chunk, 0 to 19, so entry k must be 10^k.
constexpr std::uint64_t kPowersOfTen[] = {1,
                                          10,
                                          100,
                                          1'000,
                                          10'000,
                                          100'000,
                                          1'000'000,
                                          10'000'000,
                                          100'000'000,
                                          1'000'000'000,
                                          10'000'000'000,
                                          100'000'000'000,
                                          1'000'000'000'000,
                                          10'000'000'000'000,
                                          100'000'000'000'000,
                                          1'000'000'000'000'000,
                                          10'000'000'000'000'000,
                                          100'000'000'000'000'000,
                                          1'000'000'000'000'000'000,
                                          kTen19};

// x = x × factor + addend over all limbs.
void multiply_add(BigUnsigned& x, std::uint64_t factor, std::uint64_t addend) {
  // The 128-bit type cannot overflow here: (2^64 − 1)² plus a carry below 2^64 is still less than
  // 2^128.
  unsigned __int128 carry = addend;
  for (auto& limb : x.limbs) {
    const unsigned __int128 wide = static_cast<unsigned __int128>(limb) * factor + carry;
    limb = static_cast<std::uint64_t>(wide);
    carry = wide >> 64;
  }
  // A zero carry adds no limb, so leading zeros in the text leave the number without limbs.
  if (carry != 0) x.limbs.push_back(static_cast<std::uint64_t>(carry));
}

}  // namespace

std::expected<BigUnsigned, std::string> parse_big_unsigned(std::string_view digits) {
  if (digits.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  if (digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::unexpected(std::string("invalid digit found in string"));
  if (significant_digits(digits) > kMaxDecimalDigits) return std::unexpected(std::string(kNumberTooLarge));
  BigUnsigned x;
  // Each chunk adds at most one limb, so this room is enough to avoid reallocation.
  x.limbs.reserve(digits.size() / 19 + 1);
  // Nineteen digits at a time fit one limb step.
  std::size_t i = 0;
  while (i < digits.size()) {
    const std::size_t take = std::min<std::size_t>(19, digits.size() - i);
    std::uint64_t chunk = 0;
    for (std::size_t k = 0; k < take; ++k) chunk = chunk * 10 + static_cast<std::uint64_t>(digits[i + k] - '0');
    // The factor matches the chunk's length, as the last one may be shorter: 22 digits are taken
    // as 19 and then 3, the second step multiplying by 1,000.
    multiply_add(x, kPowersOfTen[take], chunk);
    i += take;
  }
  while (!x.limbs.empty() && x.limbs.back() == 0) x.limbs.pop_back();
  return x;
}

double power_by_squaring(double base, int exponent) {
  unsigned bits = static_cast<unsigned>(std::abs(exponent));
  double r = 1.0;
  double b = base;
  while (bits != 0) {
    if ((bits & 1U) != 0) r *= b;
    bits >>= 1;
    // The last squaring is skipped because its result would go unused. For exponent 12 (binary
    // 1100) b runs through 10, 10², 10⁴ and 10⁸, and r becomes 10⁴ × 10⁸.
    if (bits != 0) b *= b;
  }
  return exponent < 0 ? 1.0 / r : r;
}

double decimals_factor(std::uint8_t token0_decimals, std::uint8_t token1_decimals) {
  // Widening to int before subtracting lets the exponent go negative: 6 and 18 give −12, hence 1 /
  // 10^12.
  return power_by_squaring(10.0, static_cast<int>(token0_decimals) - static_cast<int>(token1_decimals));
}

double nearest_double(const BigUnsigned& x) {
  const std::size_t n_limbs = x.limbs.size();
  if (n_limbs == 0) return 0.0;
  if (n_limbs == 1) return static_cast<double>(x.limbs[0]);
  const std::uint64_t top = x.limbs[n_limbs - 1];
  const int top_bits = std::bit_width(top);
  const std::uint64_t total_bits = (n_limbs - 1) * 64 + static_cast<std::uint64_t>(top_bits);
  // The 64 bits below the top one's leading bit: the top limb's bits, then the next limb's highest.
  const std::uint64_t next = x.limbs[n_limbs - 2];
  // A full top limb is handled apart because shifting a 64-bit value by 64 is undefined. For 2^96
  // the top limb is 2^32, top_bits is 33, m becomes 2^63 and s is 33.
  std::uint64_t m = top_bits == 64 ? top : (top << (64 - top_bits)) | (next >> top_bits);
  bool sticky = top_bits == 64 ? next != 0 : (next << (64 - top_bits)) != 0;
  for (std::size_t k = 0; !sticky && k + 2 < n_limbs; ++k) sticky = x.limbs[k] != 0;
  // A double keeps 53 of these 64 bits, so the lowest bit is never kept itself; it only tells an
  // exact tie from a value just above it.
  if (sticky) m |= 1;
  const std::uint64_t s = total_bits - 64;
  // As m is at least 2^63, such a value is far beyond the largest double; returning early also
  // keeps the cast of s to int in range.
  if (s > 1024) return std::numeric_limits<double>::infinity();
  return static_cast<double>(m) * power_by_squaring(2.0, static_cast<int>(s));
}

double exchange_rate_from_sqrt_price(const BigUnsigned& sqrt_price_x96, double two_pow_96, double decimals_factor) {
  const double v = nearest_double(sqrt_price_x96);
  return ((v / two_pow_96) * (v / two_pow_96)) * decimals_factor;
}

}  // namespace kvq::market_data
