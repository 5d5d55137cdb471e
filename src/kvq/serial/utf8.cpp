#include "kvq/serial/utf8.hpp"

#include <fmt/format.h>

#include "kvq/serial/detail/byte_scan.hpp"

namespace kvq::serial {
namespace {

// What stands at s[i] (a byte >= 0x80): a valid sequence of `length` bytes,
// an invalid one whose first `length` bytes were valid before it broke off, or
// one cut short by the end of the input.
struct Sequence {
  enum { Valid, Invalid, Cut } state;
  std::size_t length;
};

Sequence sequence_at(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned char b = s[i];
  std::size_t width;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF)
    width = 2;
  else if (b >= 0xE0 && b <= 0xEF) {
    width = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    width = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {Sequence::Invalid, 1};
  }
  // Count the valid continuation bytes that follow.
  std::size_t good = 1;
  for (; good < width && i + good < n; ++good) {
    const unsigned char c = s[i + good];
    const bool ok = good == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return {Sequence::Invalid, good};
  }
  if (good < width) return {Sequence::Cut, good};
  return {Sequence::Valid, width};
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 8 && !byte_scan::any_non_ascii(byte_scan::load8(s + i))) {
      i += 8;
      continue;
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const Sequence q = sequence_at(s, i, n);
    if (q.state == Sequence::Cut) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    if (q.state == Sequence::Invalid)
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", q.length, i);
    i += q.length;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n;) {
    const Sequence q = s[i] < 0x80 ? Sequence{Sequence::Valid, 1} : sequence_at(s, i, n);
    if (q.state != Sequence::Valid) {
      out += "\xEF\xBF\xBD";  // U+FFFD for each broken sequence
      i += q.length;
      continue;
    }
    out.append(bytes.substr(i, q.length));
    i += q.length;
  }
  return out;
}

}  // namespace kvq::serial
