#pragma once
// U160: an unsigned 160-bit integer (square-root prices in Q64.96). Held as a U256 whose
// top 96 bits are zero, so it widens to U256 for free; narrowing is checked.
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>

#include "kvq/wideint/conversion_error.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::wideint {

class U160 {
 public:
  constexpr U160() noexcept = default;
  constexpr U160(std::uint64_t value) noexcept : value_(value) {}  // NOLINT: widening
  template <typename T>
    requires std::same_as<T, u128> || std::same_as<T, i128>
  U160(T) = delete;  // would lose the top half

  static constexpr std::expected<U160, ConversionError> try_from(const U256& value) noexcept {
    if (value.bit_width() > 160) return std::unexpected(ConversionError{160});
    return U160(value, Unchecked{});
  }
  static constexpr U160 from_u128(u128 value) noexcept { return U160(U256::from_u128(value), Unchecked{}); }
  static constexpr U160 max() noexcept { return U160(U256::max() >> 96, Unchecked{}); }

  constexpr const U256& value() const noexcept { return value_; }
  constexpr operator const U256&() const noexcept { return value_; }  // NOLINT: widening
  constexpr bool is_zero() const noexcept { return value_.is_zero(); }

  // The top limb is zero in every U160, so comparisons read the three below it.
  friend constexpr bool operator==(const U160& a, const U160& b) noexcept {
    const auto& x = a.value_.limbs;
    const auto& y = b.value_.limbs;
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
  }
  friend constexpr std::strong_ordering operator<=>(const U160& a, const U160& b) noexcept {
    for (std::size_t i = 3; i-- > 0;)
      if (a.value_.limbs[i] != b.value_.limbs[i]) return a.value_.limbs[i] <=> b.value_.limbs[i];
    return std::strong_ordering::equal;
  }

  // a - b modulo 2^160: the three limbs below the top one, the highest cut to 32 bits.
  friend constexpr U160 wrapping_sub(const U160& a, const U160& b) noexcept {
    const auto& x = a.value_.limbs;
    const auto& y = b.value_.limbs;
    std::uint64_t r0 = x[0], r1 = x[1], r2 = x[2];
#if defined(__x86_64__) && !defined(__clang__) && !defined(KVQ_PORTABLE_ONLY)
    if !consteval {
      asm("subq %3, %0\n\tsbbq %4, %1\n\tsbbq %5, %2"
          : "+&r"(r0), "+&r"(r1), "+&r"(r2)
          : "rme"(y[0]), "rme"(y[1]), "rme"(y[2])
          : "cc");
      return U160(U256::from_limbs(r0, r1, r2 & kTopLimbMask, 0), Unchecked{});
    }
#endif
    unsigned char borrow = detail::sub_borrow(0, x[0], y[0], r0);
    borrow = detail::sub_borrow(borrow, x[1], y[1], r1);
    detail::sub_borrow(borrow, x[2], y[2], r2);
    return U160(U256::from_limbs(r0, r1, r2 & kTopLimbMask, 0), Unchecked{});
  }

 private:
  struct Unchecked {};
  static constexpr std::uint64_t kTopLimbMask = 0xFFFF'FFFF;  // bits 128 ..< 160
  constexpr U160(const U256& value, Unchecked) noexcept : value_(value) {}

  U256 value_;
};

std::ostream& operator<<(std::ostream& out, const U160& value);

}  // namespace kvq::wideint
