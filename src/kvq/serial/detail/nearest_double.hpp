#pragma once
// The nearest double to a decimal of at most 19 digits, digits × 10^power, by a
// short computation where one is sure of the result; a reader reads the text in
// full otherwise. Both ways give the same bits.
#include <array>
#include <bit>
#include <cstdint>

namespace kvq::serial::nearest_double {

// Powers of ten that a double holds exactly.
inline constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr std::int64_t max_exact_power = 22;
inline constexpr std::uint64_t max_exact_digits = std::uint64_t{1} << 53;

// Digits up to 2^53 and |power| up to 22: both are exact doubles, so the one
// operation's rounding (in the current rounding mode, as a full reading's) is
// the only one.
inline bool by_one_operation(std::uint64_t digits, std::int64_t power, double& out) {
  if (digits > max_exact_digits || power < -max_exact_power || power > max_exact_power) return false;
  const double d = static_cast<double>(digits);
  out = power < 0 ? d / exact_powers[-power] : d * exact_powers[power];
  return true;
}

namespace detail {

using u128 = unsigned __int128;

// 5^q as 128 significant bits, cut off below (so the true value lies in
// [bits, bits + 1)), times 2^binary_exponent(q).
struct PowerOfFive {
  std::uint64_t high;
  std::uint64_t low;
};

// Past these a 19-digit decimal is below the smallest normal double or above the
// largest one, and goes to the full reading.
inline constexpr int min_power = -342;
inline constexpr int max_power = 308;

// floor(log2(5^q)) - 127: 152170 / 2^16 is log2(5) close enough for every q of
// the table (checked as the table is built).
constexpr int binary_exponent(int q) { return ((q * 152170) >> 16) - 127; }

// A wide unsigned number for building the table at compile time: 5^342 needs
// 795 bits, and 2^1152 / 5^342 keeps more than 128 bits.
struct Wide {
  static constexpr int words = 18;
  std::uint64_t w[words] = {};  // least significant first

  constexpr int bit_length() const {
    for (int i = words - 1; i >= 0; --i)
      if (w[i] != 0) return 64 * i + 64 - std::countl_zero(w[i]);
    return 0;
  }
  constexpr void times5() {
    std::uint64_t carry = 0;
    for (auto& x : w) {
      const u128 v = static_cast<u128>(x) * 5 + carry;
      x = static_cast<std::uint64_t>(v);
      carry = static_cast<std::uint64_t>(v >> 64);
    }
  }
  // Floor division, so floor(floor(2^k / 5^n) / 5) = floor(2^k / 5^(n+1)).
  constexpr void over5() {
    std::uint64_t rest = 0;
    for (int i = words - 1; i >= 0; --i) {
      const u128 v = (static_cast<u128>(rest) << 64) | w[i];
      w[i] = static_cast<std::uint64_t>(v / 5);
      rest = static_cast<std::uint64_t>(v % 5);
    }
  }
  // The top 128 bits, cut off below; a shorter number is shifted up to 128 bits.
  constexpr PowerOfFive top128() const {
    const int shift = bit_length() - 128;
    if (shift < 0) {
      const u128 v = ((static_cast<u128>(w[1]) << 64) | w[0]) << -shift;
      return {static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)};
    }
    std::uint64_t part[2] = {};
    for (int k = 0; k < 2; ++k) {
      const int bit = shift + 64 * k;
      const int word = bit / 64;
      const int offset = bit % 64;
      part[k] = w[word] >> offset;
      if (offset != 0 && word + 1 < words) part[k] |= w[word + 1] << (64 - offset);
    }
    return {part[1], part[0]};
  }
};

constexpr std::array<PowerOfFive, max_power - min_power + 1> make_powers_of_five() {
  std::array<PowerOfFive, max_power - min_power + 1> table{};
  const auto at = [](int q) { return static_cast<std::size_t>(q - min_power); };
  Wide up;  // 5^q
  up.w[0] = 1;
  for (int q = 0; q <= max_power; ++q, up.times5()) {
    if (up.bit_length() - 1 != binary_exponent(q) + 127) throw "binary_exponent is off";
    table[at(q)] = up.top128();
  }
  constexpr int scale = 64 * Wide::words - 1;
  Wide down;  // floor(2^scale / 5^n)
  down.w[Wide::words - 1] = std::uint64_t{1} << 63;
  for (int n = 1; n <= -min_power; ++n) {
    down.over5();
    if (down.bit_length() - 1 - scale != binary_exponent(-n) + 127) throw "binary_exponent is off";
    table[at(-n)] = down.top128();
  }
  return table;
}

inline constexpr auto powers_of_five = make_powers_of_five();

}  // namespace detail

// Any 19-digit decimal whose double is normal, rounded to nearest with ties to
// even (the caller makes sure that is the rounding in force). The digits,
// shifted up to 64 bits, times 5^power's 128 bits give a 192-bit product that
// the exact one exceeds by less than 2^64 (the digits times what the 128 bits
// cut off); rounded to 53 bits, every value in that span rounds as the product
// does, unless the span reaches a half between two doubles. That, found from
// the product's bits with no jump (up or down is a coin toss per number, and a
// mispredicted jump costs more than the rest), and results that are not normal
// are left to the full reading.
inline bool by_powers_of_five(std::uint64_t digits, std::int64_t power, double& out) {
  using detail::u128;
  if (digits == 0) {
    out = 0;
    return true;
  }
  if (power < detail::min_power || power > detail::max_power) return false;
  const int q = static_cast<int>(power);
  const detail::PowerOfFive& five = detail::powers_of_five[static_cast<std::size_t>(q - detail::min_power)];
  const int zeros = std::countl_zero(digits);
  const std::uint64_t w = digits << zeros;
  const u128 high = static_cast<u128>(w) * five.high;
  const u128 low = static_cast<u128>(w) * five.low;
  // The product in three words, most significant first; its first bit is bit 63
  // or bit 62 of `first`.
  const u128 top = high + (low >> 64);
  const auto first = static_cast<std::uint64_t>(top >> 64);
  const auto second = static_cast<std::uint64_t>(top);
  const auto third = static_cast<std::uint64_t>(low);
  const int cut = static_cast<int>(first >> 63) + 10;  // bits of `first` below the 53 kept
  const std::uint64_t round = (first >> (cut - 1)) & 1;
  // Below the kept bits the product is either a half exactly (the exact value
  // may lie just above it: a tie only when the digits are exact) or within
  // 2^64 below one; both need `second` all zeros or all ones.
  if (second + 1 <= 1) [[unlikely]] {
    const std::uint64_t under = first & ((std::uint64_t{1} << (cut - 1)) - 1);
    const bool at_half = round == 1 && under == 0 && second == 0 && third == 0;
    const bool below_half =
        round == 0 && under == (std::uint64_t{1} << (cut - 1)) - 1 && second == ~std::uint64_t{0} && third != 0;
    if (at_half || below_half) return false;
  }
  std::uint64_t mantissa = (first >> cut) + round;  // 2^52 to 2^53
  const auto carry = static_cast<int>(mantissa >> 53);
  mantissa >>= carry;
  // mantissa × 2^(cut + 128 + binary_exponent(q) + q - zeros) before rounding.
  const int biased = cut + 128 + detail::binary_exponent(q) + q - zeros + 52 + 1023;
  // Subnormal before rounding (fewer bits to keep), or beyond the largest double.
  if (biased < 1 || biased + carry > 2046) return false;
  out = std::bit_cast<double>((static_cast<std::uint64_t>(biased + carry) << 52) |
                              (mantissa & ((std::uint64_t{1} << 52) - 1)));
  return true;
}

}  // namespace kvq::serial::nearest_double
