#pragma once
// U256: an unsigned 256-bit integer as a plain value type. Four 64-bit limbs, least
// significant first; addition, subtraction, multiplication and shifts wrap modulo 2^256
// like machine integers and are constexpr. Division lives in division.hpp.
#include <array>
#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/wideint/int128.hpp"

namespace kvq::wideint {

class U256 {
 public:
  // Limbs, least significant first.
  std::array<std::uint64_t, 4> limbs{};

  constexpr U256() noexcept = default;
  constexpr U256(std::uint64_t value) noexcept : limbs{value, 0, 0, 0} {}  // NOLINT: widening
  // A 128-bit value would silently lose its top half through the constructor above.
  template <typename T>
    requires std::same_as<T, u128> || std::same_as<T, i128>
  U256(T) = delete;

  static constexpr U256 from_limbs(std::uint64_t l0, std::uint64_t l1, std::uint64_t l2, std::uint64_t l3) noexcept {
    U256 r;
    r.limbs = {l0, l1, l2, l3};
    return r;
  }
  static constexpr U256 from_u128(u128 value) noexcept {
    return from_limbs(static_cast<std::uint64_t>(value), static_cast<std::uint64_t>(value >> 64), 0, 0);
  }
  static constexpr U256 max() noexcept { return from_limbs(~0ULL, ~0ULL, ~0ULL, ~0ULL); }
  // 2^bit; zero when bit >= 256.
  static constexpr U256 pow2(unsigned bit) noexcept {
    U256 r;
    if (bit < 256) r.limbs[bit / 64] = std::uint64_t{1} << (bit % 64);
    return r;
  }
  // Decimal digits, or hexadecimal after "0x"; nothing for empty, malformed or too large text.
  static std::optional<U256> from_string(std::string_view text);

  constexpr bool is_zero() const noexcept { return (limbs[0] | limbs[1] | limbs[2] | limbs[3]) == 0; }
  constexpr std::uint64_t low64() const noexcept { return limbs[0]; }
  constexpr u128 low128() const noexcept { return (u128{limbs[1]} << 64) | limbs[0]; }
  // Number of limbs up to the highest non-zero one (0 for zero).
  constexpr int used_limbs() const noexcept {
    for (std::size_t i = 4; i-- > 0;)
      if (limbs[i] != 0) return static_cast<int>(i) + 1;
    return 0;
  }
  // Position of the highest set bit plus one; 0 for zero.
  constexpr unsigned bit_width() const noexcept {
    const int n = used_limbs();
    return n == 0 ? 0
                  : static_cast<unsigned>(64 * (n - 1)) +
                        static_cast<unsigned>(std::bit_width(limbs[static_cast<std::size_t>(n - 1)]));
  }
  constexpr bool fits_u128() const noexcept { return (limbs[2] | limbs[3]) == 0; }
  friend constexpr bool operator==(const U256& a, const U256& b) noexcept {
    return ((a.limbs[0] ^ b.limbs[0]) | (a.limbs[1] ^ b.limbs[1]) | (a.limbs[2] ^ b.limbs[2]) |
            (a.limbs[3] ^ b.limbs[3])) == 0;
  }
};

namespace detail {

// One limb of a carry chain, as add-with-carry and subtract-with-borrow instructions:
// GCC turns the portable 128-bit form into several moves and masks per limb.
constexpr unsigned char add_carry(unsigned char carry, std::uint64_t a, std::uint64_t b, std::uint64_t& sum) noexcept {
#if defined(__clang__) && !defined(KVQ_PORTABLE_ONLY)
  unsigned long long carry_out;
  sum = __builtin_addcll(a, b, carry, &carry_out);
  return static_cast<unsigned char>(carry_out);
#else
#if defined(__x86_64__) && !defined(KVQ_PORTABLE_ONLY)
  if !consteval {
    unsigned long long out;
    carry = __builtin_ia32_addcarryx_u64(carry, a, b, &out);
    sum = out;
    return carry;
  }
#endif
  const u128 s = u128{a} + b + carry;
  sum = static_cast<std::uint64_t>(s);
  return static_cast<unsigned char>(s >> 64);
#endif
}

constexpr unsigned char sub_borrow(unsigned char borrow, std::uint64_t a, std::uint64_t b,
                                   std::uint64_t& difference) noexcept {
#if defined(__clang__) && !defined(KVQ_PORTABLE_ONLY)
  unsigned long long borrow_out;
  difference = __builtin_subcll(a, b, borrow, &borrow_out);
  return static_cast<unsigned char>(borrow_out);
#else
#if defined(__x86_64__) && !defined(KVQ_PORTABLE_ONLY)
  if !consteval {
    unsigned long long out;
    borrow = __builtin_ia32_sbb_u64(borrow, a, b, &out);
    difference = out;
    return borrow;
  }
#endif
  const u128 d = u128{a} - b - borrow;
  difference = static_cast<std::uint64_t>(d);
  return static_cast<unsigned char>((d >> 64) & 1);
#endif
}

}  // namespace detail

// Sum or difference together with the carry or borrow out of the top limb.
struct U256Carry {
  U256 value;
  bool carry;
};

#if defined(__x86_64__) && !defined(__clang__) && !defined(KVQ_PORTABLE_ONLY)
namespace detail {

// The whole four-limb chain as one add and three add-with-carry instructions (subtract
// and subtract-with-borrow). GCC 12 passes each limb the builtins above produce through
// a stack slot and reads it back; here the limbs stay in registers and the carry out of
// the top limb comes straight from the flag.
inline U256Carry add_limbs4(const U256& a, const U256& b) noexcept {
  std::uint64_t r0 = a.limbs[0], r1 = a.limbs[1], r2 = a.limbs[2], r3 = a.limbs[3];
  bool carry;
  asm("addq %5, %0\n\tadcq %6, %1\n\tadcq %7, %2\n\tadcq %8, %3"
      : "+&r"(r0), "+&r"(r1), "+&r"(r2), "+&r"(r3), "=@ccc"(carry)
      : "rme"(b.limbs[0]), "rme"(b.limbs[1]), "rme"(b.limbs[2]), "rme"(b.limbs[3]));
  return {U256::from_limbs(r0, r1, r2, r3), carry};
}

inline U256Carry sub_limbs4(const U256& a, const U256& b) noexcept {
  std::uint64_t r0 = a.limbs[0], r1 = a.limbs[1], r2 = a.limbs[2], r3 = a.limbs[3];
  bool borrow;
  asm("subq %5, %0\n\tsbbq %6, %1\n\tsbbq %7, %2\n\tsbbq %8, %3"
      : "+&r"(r0), "+&r"(r1), "+&r"(r2), "+&r"(r3), "=@ccc"(borrow)
      : "rme"(b.limbs[0]), "rme"(b.limbs[1]), "rme"(b.limbs[2]), "rme"(b.limbs[3]));
  return {U256::from_limbs(r0, r1, r2, r3), borrow};
}

// In place: a sum kept in memory changes there, four read-modify-write instructions
// instead of four loads, the chain and four stores. Each limb is written before the
// next limbs of `b` are read, so the outputs are early-clobbered: no input may share a
// register with them.
inline void add_limbs4_to(U256& a, const U256& b) noexcept {
  asm("addq %4, %0\n\tadcq %5, %1\n\tadcq %6, %2\n\tadcq %7, %3"
      : "+&rm"(a.limbs[0]), "+&rm"(a.limbs[1]), "+&rm"(a.limbs[2]), "+&rm"(a.limbs[3])
      : "re"(b.limbs[0]), "re"(b.limbs[1]), "re"(b.limbs[2]), "re"(b.limbs[3])
      : "cc");
}

inline void sub_limbs4_from(U256& a, const U256& b) noexcept {
  asm("subq %4, %0\n\tsbbq %5, %1\n\tsbbq %6, %2\n\tsbbq %7, %3"
      : "+&rm"(a.limbs[0]), "+&rm"(a.limbs[1]), "+&rm"(a.limbs[2]), "+&rm"(a.limbs[3])
      : "re"(b.limbs[0]), "re"(b.limbs[1]), "re"(b.limbs[2]), "re"(b.limbs[3])
      : "cc");
}

}  // namespace detail
#endif

constexpr U256Carry overflowing_add(const U256& a, const U256& b) noexcept {
#if defined(__x86_64__) && !defined(__clang__) && !defined(KVQ_PORTABLE_ONLY)
  if !consteval {
    return detail::add_limbs4(a, b);
  }
#endif
  U256 r;
  unsigned char carry = 0;
  for (std::size_t i = 0; i < 4; ++i) carry = detail::add_carry(carry, a.limbs[i], b.limbs[i], r.limbs[i]);
  return {r, carry != 0};
}

constexpr U256Carry overflowing_sub(const U256& a, const U256& b) noexcept {
#if defined(__x86_64__) && !defined(__clang__) && !defined(KVQ_PORTABLE_ONLY)
  if !consteval {
    return detail::sub_limbs4(a, b);
  }
#endif
  U256 r;
  unsigned char borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) borrow = detail::sub_borrow(borrow, a.limbs[i], b.limbs[i], r.limbs[i]);
  return {r, borrow != 0};
}

constexpr std::strong_ordering operator<=>(const U256& a, const U256& b) noexcept {
  for (std::size_t i = 4; i-- > 0;)
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] <=> b.limbs[i];
  return std::strong_ordering::equal;
}

constexpr U256 operator+(const U256& a, const U256& b) noexcept { return overflowing_add(a, b).value; }
constexpr U256 operator-(const U256& a, const U256& b) noexcept { return overflowing_sub(a, b).value; }
constexpr U256 operator-(const U256& a) noexcept { return U256{} - a; }

// The low 256 bits of the product.
constexpr U256 operator*(const U256& a, const U256& b) noexcept {
  U256 r;
  for (std::size_t i = 0; i < 4; ++i) {
    if (a.limbs[i] == 0) continue;
    std::uint64_t carry = 0;
    for (std::size_t j = 0; i + j < 4; ++j) {
      const u128 t = u128{a.limbs[i]} * b.limbs[j] + r.limbs[i + j] + carry;
      r.limbs[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
  }
  return r;
}

constexpr U256 operator~(const U256& a) noexcept {
  return U256::from_limbs(~a.limbs[0], ~a.limbs[1], ~a.limbs[2], ~a.limbs[3]);
}
constexpr U256 operator&(const U256& a, const U256& b) noexcept {
  return U256::from_limbs(a.limbs[0] & b.limbs[0], a.limbs[1] & b.limbs[1], a.limbs[2] & b.limbs[2],
                          a.limbs[3] & b.limbs[3]);
}
constexpr U256 operator|(const U256& a, const U256& b) noexcept {
  return U256::from_limbs(a.limbs[0] | b.limbs[0], a.limbs[1] | b.limbs[1], a.limbs[2] | b.limbs[2],
                          a.limbs[3] | b.limbs[3]);
}
constexpr U256 operator^(const U256& a, const U256& b) noexcept {
  return U256::from_limbs(a.limbs[0] ^ b.limbs[0], a.limbs[1] ^ b.limbs[1], a.limbs[2] ^ b.limbs[2],
                          a.limbs[3] ^ b.limbs[3]);
}

// Shifts by 256 or more give zero.
constexpr U256 operator<<(const U256& a, unsigned shift) noexcept {
  U256 r;
  if (shift >= 256) return r;
  const std::size_t words = shift / 64;
  const unsigned bits = shift % 64;
  for (std::size_t i = words; i < 4; ++i) {
    std::uint64_t v = a.limbs[i - words] << bits;
    if (bits != 0 && i - words >= 1) v |= a.limbs[i - words - 1] >> (64 - bits);
    r.limbs[i] = v;
  }
  return r;
}

constexpr U256 operator>>(const U256& a, unsigned shift) noexcept {
  U256 r;
  if (shift >= 256) return r;
  const unsigned words = shift / 64, bits = shift % 64;
  for (unsigned i = 0; i + words < 4; ++i) {
    std::uint64_t v = a.limbs[i + words] >> bits;
    if (bits != 0 && i + words + 1 < 4) v |= a.limbs[i + words + 1] << (64 - bits);
    r.limbs[i] = v;
  }
  return r;
}

constexpr U256& operator+=(U256& a, const U256& b) noexcept {
#if defined(__x86_64__) && !defined(__clang__) && !defined(KVQ_PORTABLE_ONLY)
  if !consteval {
    detail::add_limbs4_to(a, b);
    return a;
  }
#endif
  return a = a + b;
}
constexpr U256& operator-=(U256& a, const U256& b) noexcept {
#if defined(__x86_64__) && !defined(__clang__) && !defined(KVQ_PORTABLE_ONLY)
  if !consteval {
    detail::sub_limbs4_from(a, b);
    return a;
  }
#endif
  return a = a - b;
}
constexpr U256& operator*=(U256& a, const U256& b) noexcept { return a = a * b; }
constexpr U256& operator<<=(U256& a, unsigned s) noexcept { return a = a << s; }
constexpr U256& operator>>=(U256& a, unsigned s) noexcept { return a = a >> s; }

// Decimal text.
std::string to_string(const U256& value);
// Lower-case hexadecimal digits without a prefix ("0" for zero).
std::string to_hex(const U256& value);
std::ostream& operator<<(std::ostream& out, const U256& value);

}  // namespace kvq::wideint
