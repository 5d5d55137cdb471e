#include "kvq/serial/utf8.hpp"

#include <fmt/format.h>

#include "kvq/serial/byte_scan.hpp"

namespace kvq::serial {

std::optional<std::string> utf8_error(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 8 && !byte_scan::any_non_ascii(byte_scan::load8(s + i))) {
      i += 8;
      continue;
    }
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) width = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
    }
    // Count the valid continuation bytes that follow.
    std::size_t good = 1;
    for (; good < width && i + good < n; ++good) {
      unsigned char c = s[i + good];
      bool ok = good == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", good, i);
    }
    if (good < width) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    i += width;
  }
  return std::nullopt;
}

}  // namespace kvq::serial
