/*
 * Trims white space from both ends of a UTF-8 view, decoding one character at a time and testing
 * its code point; the result points into the caller's bytes.
 */
#include "kvq/market_data/basics/unicode_trim.hpp"

#include <cstddef>

namespace kvq::market_data {
namespace {

// The code point of the `n`-byte UTF-8 character at `i`.
char32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  auto b = static_cast<unsigned char>(s[i]);
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1FU) : n == 3 ? (b & 0x0FU) : (b & 0x07U);
  // For C2 A0: 0xC2 & 0x1F is 2, shifted by 6 is 0x80, and 0x20 from the second byte makes U+00A0.
  for (std::size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3FU);
  return c;
}

std::size_t length_at(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = length_at(static_cast<unsigned char>(s[0]));
    if (!unicode_space(decode(s, 0, n))) break;
    // A lead byte may promise more bytes than remain, so the cut is clamped.
    s.remove_prefix(n < s.size() ? n : s.size());
  }
  while (!s.empty()) {
    // Steps back over continuation bytes (10xxxxxx) to the last character's lead byte.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0U) == 0x80U) --start;
    if (!unicode_space(decode(s, start, s.size() - start))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

}  // namespace kvq::market_data
