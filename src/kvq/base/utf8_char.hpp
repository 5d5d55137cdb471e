#pragma once
// The characters of a UTF-8 text one at a time, for code that shows or cuts texts
// that came from outside and may not be valid UTF-8.
#include <cstddef>
#include <string_view>

namespace kvq {

// One character of a text: its length in bytes and its code point. A byte that starts
// no valid sequence is a character of its own, of length 1, its value as its code.
struct Utf8Char {
  std::size_t length;
  char32_t code;
  // Whether this is such a byte rather than a character.
  bool stray() const { return length == 1 && code >= 0x80; }
};

// The character that starts at byte `i` of `text` (i < text.size()). An overlong
// form, a surrogate or a code past U+10FFFF is no valid sequence.
inline Utf8Char utf8_char_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 1;
  char32_t code = lead;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
    code = lead & 0x07U;
  } else if (lead >= 0xE0) {
    length = lead < 0xF0 ? 3 : 1;
    code = lead & 0x0FU;
  } else if (lead >= 0xC0) {
    length = 2;
    code = lead & 0x1FU;
  }
  if (length == 1 || i + length > text.size()) return {1, lead};
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0U) != 0x80U) return {1, lead};
    code = (code << 6) | (c & 0x3FU);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {1, lead};
  return {length, code};
}

}  // namespace kvq
