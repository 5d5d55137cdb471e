#pragma once
// Word-at-a-time tests over eight bytes, so readers skip plain runs of text in
// one step per word instead of one per byte. Each test only says whether some
// byte of the word matches; callers finish the word byte by byte.
#include <cstdint>
#include <cstring>

namespace kvq::serial::byte_scan {

inline constexpr std::uint64_t ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t highs = 0x8080808080808080ULL;

inline std::uint64_t load8(const void* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Some byte has its top bit set (is not ASCII).
inline bool any_non_ascii(std::uint64_t w) { return (w & highs) != 0; }

// Some byte is below `n` (n <= 128); exact for words without non-ASCII bytes,
// and callers test those separately.
inline bool any_below(std::uint64_t w, unsigned char n) { return ((w - ones * n) & ~w & highs) != 0; }

// Some byte equals `c`.
inline bool any_equal(std::uint64_t w, unsigned char c) { return any_below(w ^ (ones * c), 1); }

// Some byte ends a plain run inside a JSON string: a quote, a backslash, a
// control character or the start of a multi-byte UTF-8 sequence.
inline bool any_json_string_stop(std::uint64_t w) {
  return any_non_ascii(w) || any_below(w, 0x20) || any_equal(w, '"') || any_equal(w, '\\');
}

}  // namespace kvq::serial::byte_scan
