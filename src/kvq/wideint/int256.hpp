#pragma once
// I256: a signed 256-bit two's-complement integer over the bits of a U256. Addition,
// subtraction, negation and multiplication wrap like machine integers; >> is the
// arithmetic (sign-extending) shift.
#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/wideint/uint256.hpp"

namespace kvq::wideint {

class I256 {
 public:
  constexpr I256() noexcept = default;
  constexpr I256(std::int64_t value) noexcept  // NOLINT: widening
      : bits_(from_i128(value).bits_) {}
  template <typename T>
    requires std::same_as<T, u128> || std::same_as<T, i128>
  I256(T) = delete;  // would lose the top half; use from_i128

  static constexpr I256 from_i128(i128 value) noexcept {
    const std::uint64_t fill = value < 0 ? ~0ULL : 0;
    return from_bits(U256::from_limbs(static_cast<std::uint64_t>(value),
                                      static_cast<std::uint64_t>(static_cast<u128>(value) >> 64), fill, fill));
  }
  static constexpr I256 from_bits(const U256& bits) noexcept {
    I256 r;
    r.bits_ = bits;
    return r;
  }
  static constexpr I256 min() noexcept { return from_bits(U256::pow2(255)); }
  static constexpr I256 max() noexcept { return from_bits(U256::pow2(255) - 1); }
  // Optional leading "-", then decimal digits or "0x" and hexadecimal digits.
  static std::optional<I256> from_string(std::string_view text);

  constexpr const U256& bits() const noexcept { return bits_; }
  constexpr bool is_negative() const noexcept { return (bits_.limbs[3] >> 63) != 0; }
  constexpr bool is_zero() const noexcept { return bits_.is_zero(); }
  // |value| as unsigned; 2^255 for min().
  constexpr U256 unsigned_abs() const noexcept { return is_negative() ? -bits_ : bits_; }

  friend constexpr bool operator==(const I256&, const I256&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const I256& a, const I256& b) noexcept {
    if (a.is_negative() != b.is_negative())
      return a.is_negative() ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.bits_ <=> b.bits_;
  }

  friend constexpr I256 operator-(const I256& a) noexcept { return from_bits(-a.bits_); }
  friend constexpr I256 operator+(const I256& a, const I256& b) noexcept { return from_bits(a.bits_ + b.bits_); }
  friend constexpr I256 operator-(const I256& a, const I256& b) noexcept { return from_bits(a.bits_ - b.bits_); }
  friend constexpr I256 operator*(const I256& a, const I256& b) noexcept { return from_bits(a.bits_ * b.bits_); }
  friend constexpr I256& operator+=(I256& a, const I256& b) noexcept {
    a.bits_ += b.bits_;
    return a;
  }
  friend constexpr I256& operator-=(I256& a, const I256& b) noexcept {
    a.bits_ -= b.bits_;
    return a;
  }
  friend constexpr I256 operator<<(const I256& a, unsigned shift) noexcept { return from_bits(a.bits_ << shift); }
  // Arithmetic shift: shifts of 256 or more give 0 or -1.
  friend constexpr I256 operator>>(const I256& a, unsigned shift) noexcept {
    if (!a.is_negative()) return from_bits(a.bits_ >> shift);
    return from_bits(~(~a.bits_ >> shift));
  }

 private:
  U256 bits_;
};

std::string to_string(const I256& value);
std::ostream& operator<<(std::ostream& out, const I256& value);

}  // namespace kvq::wideint
