#pragma once
// Word-at-a-time tests over eight bytes, so readers skip plain runs of text in
// one step per word instead of one per byte.
#include <bit>
#include <cstdint>
#include <cstring>

namespace kvq::serial::byte_scan {

inline constexpr std::uint64_t ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t highs = 0x8080808080808080ULL;

// Eight bytes with the first in the lowest bits, whatever the machine's order,
// so that carries and borrows run from earlier bytes to later ones.
inline std::uint64_t load8(const void* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Some byte has its top bit set (is not ASCII).
inline bool any_non_ascii(std::uint64_t w) { return (w & highs) != 0; }

// The bytes that end a plain run inside a JSON string (a quote, a backslash, a
// control character, the start of a multi-byte UTF-8 sequence) flagged by their
// top bit. A borrow can only flag bytes after a real match, so the lowest flag
// is always a real one.
inline std::uint64_t json_string_stops(std::uint64_t w) {
  const std::uint64_t below_space = w - ones * 0x20;
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t backslash = w ^ (ones * '\\');
  return (w | (below_space & ~w) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & highs;
}

// Index of the first flagged byte; 8 when none is.
inline unsigned first_flagged(std::uint64_t flags) { return static_cast<unsigned>(std::countr_zero(flags)) / 8; }

// The number of ASCII digits the eight bytes start with (8 when all are).
// Adding 0x46 carries into the top bit of any byte above '9', subtracting 0x30
// borrows into it for any byte below '0'; carries and borrows only reach later
// bytes, so the first flagged byte is a real non-digit.
inline unsigned leading_digits(std::uint64_t w) {
  return first_flagged(((w + ones * 0x46) | (w - ones * 0x30)) & highs);
}

// The number the first `n` (1 to 8) bytes spell, all ASCII digits, the first the
// most significant: they are moved to the end of the word behind zeros, then
// combined by pairs, fours and eights in three multiplications.
inline std::uint32_t digits_value(std::uint64_t w, unsigned n) {
  constexpr std::uint64_t mask = 0x000000FF000000FFULL;
  constexpr std::uint64_t hundreds = 100 + (1000000ULL << 32);
  constexpr std::uint64_t units = 1 + (10000ULL << 32);
  w = (w - ones * 0x30) << (8 * (8 - n));  // later bytes may borrow: they are shifted out
  w = w * 10 + (w >> 8);
  return static_cast<std::uint32_t>((((w & mask) * hundreds) + (((w >> 16) & mask) * units)) >> 32);
}

}  // namespace kvq::serial::byte_scan
