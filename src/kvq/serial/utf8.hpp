#pragma once
// UTF-8 validation with the error wording the readers report.
#include <optional>
#include <string>
#include <string_view>

namespace kvq::serial {

// None when `bytes` is valid UTF-8; otherwise "invalid utf-8 sequence of N bytes
// from index I" or "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::string_view bytes);

// Whether every byte is below 0x80: the common case, decided without a call.
inline bool is_ascii(std::string_view bytes) {
  unsigned char any = 0;
  for (char c : bytes) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// The text with each broken sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kvq::serial
