#pragma once
// UTF-8 validation with the error wording the readers report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kvq::serial {

// None when `bytes` is valid UTF-8; otherwise "invalid utf-8 sequence of N bytes
// from index I" or "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::string_view bytes);

// Whether every byte is below 0x80: the common case, decided without a call,
// eight bytes at a time (the last word overlapping the one before it).
inline bool is_ascii(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  if (n < 8) {
    unsigned char any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    return any < 0x80;
  }
  std::uint64_t any = 0, word = 0;
  for (; n > 8; p += 8, n -= 8) {
    std::memcpy(&word, p, 8);
    any |= word;
  }
  std::memcpy(&word, p + n - 8, 8);
  return ((any | word) & 0x8080808080808080) == 0;
}

// The text with each broken sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kvq::serial
