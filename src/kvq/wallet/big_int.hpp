#pragma once
// An integer of unbounded size held as a sign and base-2^32 digits, least significant
// first. Only its arithmetic reaches for a big-number library (in big_int.cpp), so the
// many files that include wallets parse no more than this.
#include <compare>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvq::wallet {

class BigInt {
 public:
  BigInt() = default;
  // Implicit, as from one built-in integer type to another.
  template <std::integral T>
    requires(sizeof(T) <= sizeof(std::uint64_t))
  BigInt(T value) {
    auto magnitude = static_cast<std::uint64_t>(value);
    if constexpr (std::signed_integral<T>) {
      negative_ = value < 0;
      if (negative_) magnitude = ~magnitude + 1;
    }
    for (; magnitude != 0; magnitude >>= 32) digits_.push_back(static_cast<std::uint32_t>(magnitude));
  }

  // Trailing zero digits are dropped; zero is never negative.
  static BigInt from_digits(std::span<const std::uint32_t> digits, bool negative = false);

  bool is_negative() const { return negative_; }
  // The magnitude's digits without trailing zeros (none for zero).
  std::span<const std::uint32_t> digits() const { return digits_; }
  // Decimal text, with a leading '-' when negative.
  std::string str() const;

  friend BigInt operator+(const BigInt& a, const BigInt& b);
  friend BigInt operator-(const BigInt& a, const BigInt& b);
  friend BigInt operator<<(const BigInt& a, unsigned bits);

  friend bool operator==(const BigInt&, const BigInt&) = default;
  friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b);

 private:
  bool negative_ = false;
  std::vector<std::uint32_t> digits_;
};

}  // namespace kvq::wallet
