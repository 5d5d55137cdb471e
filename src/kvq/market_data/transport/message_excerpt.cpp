/*
 * Cuts outside text to a byte limit for error messages without splitting a UTF-8 character. Both
 * kinds of excerpt step through the text with one decoder, which gives each character's length and
 * code point. The plain excerpt masks and escapes while it copies; the quoted one first finds its
 * cut, then leaves escaping to fmt.
 */
#include "kvq/market_data/transport/message_excerpt.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace kvq::market_data {
namespace {

struct Char {
  std::size_t length;
  char32_t code;
};

// The character at `i`: its length and code point (a stray byte is a character of
// length 1).
Char char_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 1;
  char32_t code = lead;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
    code = lead & 0x07U;
  } else if (lead >= 0xE0) {
    // Bytes 0xF8 to 0xFF also land here and start no sequence, so they get length 1.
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
    // Each continuation byte adds six bits: for C3 A9 the lead leaves 3, and 3 * 64 + 0x29 gives
    // 0xE9.
    code = (code << 6) | (c & 0x3FU);
  }
  return {length, code};
}

bool escaped(char32_t c) { return (c < 0x20 && c != U'\t' && c != U'\n') || (c >= 0x7F && c <= 0x9F); }

// The length of the longest text of `masked` that `rest` starts with, or 0.
std::size_t masked_length(std::string_view rest, std::span<const std::string> masked) {
  std::size_t longest = 0;
  // An empty text never counts, as its size is not above 0; the walk therefore moves forward at
  // every match.
  for (const std::string& secret : masked)
    if (secret.size() > longest && rest.starts_with(secret)) longest = secret.size();
  return longest;
}

constexpr std::string_view kMask = "***";

}  // namespace

std::string truncate_for_message(std::string_view text, std::size_t limit) {
  return truncate_for_message(text, {}, limit);
}

std::string truncate_for_message(std::string_view text, std::span<const std::string> masked, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t secret = masked_length(text.substr(i), masked);
    const Char c = char_at(text, i);
    if (out.size() + (secret != 0 ? kMask.size() : c.length) > limit) {
      out += fmt::format("\u2026 (truncated; was {} bytes long)", text.size());
      break;
    }
    if (secret != 0) {
      out += kMask;
      i += secret;
      continue;
    }
    if (escaped(c.code))
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c.code));
    else
      out.append(text.substr(i, c.length));
    i += c.length;
  }
  return out;
}

std::string quoted_for_message(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return fmt::format("{:?}", text);
  // The text is longer than the limit here, so `cut` stays inside it. With limit 4 and "ab€cd",
  // `cut` reaches 2 and stops, since the three bytes of "€" would end at 5.
  std::size_t cut = 0;
  while (cut + char_at(text, cut).length <= limit) cut += char_at(text, cut).length;
  return fmt::format("{:?}\u2026 (truncated; was {} bytes long)", text.substr(0, cut), text.size());
}

}  // namespace kvq::market_data
