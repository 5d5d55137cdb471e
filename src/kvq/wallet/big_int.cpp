/*
 * Implements a signed big integer kept as a sign and 32-bit digits, least significant first.
 * Decimal text, addition, subtraction and shifting convert to Boost's `cpp_int` and back, while
 * comparison works on the digits directly. Results return through `from_digits`, whose normal form
 * the comparison depends on.
 */
#include "kvq/wallet/big_int.hpp"

#include <algorithm>
#include <boost/multiprecision/cpp_int.hpp>

namespace kvq::wallet {

namespace {

using Boost = boost::multiprecision::cpp_int;

Boost to_boost(const BigInt& x) {
  Boost out;
  const auto digits = x.digits();
  if (!digits.empty()) boost::multiprecision::import_bits(out, digits.begin(), digits.end(), 32, false);
  return x.is_negative() ? Boost(-out) : out;
}

BigInt from_boost(const Boost& x) {
  std::vector<std::uint32_t> digits;
  // Zero is left as an empty digit list, the form `to_boost` reads back as zero.
  if (x != 0) boost::multiprecision::export_bits(Boost(abs(x)), std::back_inserter(digits), 32, false);
  return BigInt::from_digits(digits, x < 0);
}

}  // namespace

BigInt BigInt::from_digits(std::span<const std::uint32_t> digits, bool negative) {
  BigInt out;
  // Drops leading zeros, which sit at the end: {5, 0, 0} becomes {5}, and {0, 0} becomes empty.
  // Comparing by length needs this.
  const auto used = std::find_if(digits.rbegin(), digits.rend(), [](std::uint32_t d) { return d != 0; });
  out.digits_.assign(digits.begin(), used.base());
  // Zero is never negative, so it has a single representation.
  out.negative_ = negative && !out.digits_.empty();
  return out;
}

std::string BigInt::str() const { return to_boost(*this).str(); }

BigInt operator+(const BigInt& a, const BigInt& b) { return from_boost(to_boost(a) + to_boost(b)); }
BigInt operator-(const BigInt& a, const BigInt& b) { return from_boost(to_boost(a) - to_boost(b)); }
BigInt operator<<(const BigInt& a, unsigned bits) { return from_boost(to_boost(a) << bits); }

std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) {
  if (a.negative_ != b.negative_) return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
  // Equal signs: compare magnitudes, longer first, then from the most significant digit.
  auto magnitude = a.digits_.size() <=> b.digits_.size();
  if (magnitude == 0) {
    magnitude = std::lexicographical_compare_three_way(a.digits_.rbegin(), a.digits_.rend(), b.digits_.rbegin(),
                                                       b.digits_.rend());
  }
  // For two negatives the larger magnitude is the smaller number: -5 against -3 compares greater
  // by magnitude and is reversed to less.
  return a.negative_ ? 0 <=> magnitude : magnitude;
}

}  // namespace kvq::wallet
