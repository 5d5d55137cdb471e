/*
 * Reads an address from a serialized value, given either as hex text or as an array of bytes. Text
 * goes through a parser whose message is wrapped with the value's place; an array is read element
 * by element. A value of another kind is a type error.
 */
#include "kvq/engine/eth_addr_codec.hpp"

#include <fmt/format.h>

namespace kvq::serial {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal reader's checks, in its order: length parity, then length, then digits.
std::expected<core::EthAddr::Bytes, std::string> parse_hex(std::string_view text) {
  // One lower-case prefix is dropped, so positions in later messages count from the first digit
  // after it.
  if (text.starts_with("0x")) text.remove_prefix(2);
  if (text.size() % 2 != 0) return std::unexpected(std::string("odd number of digits"));
  core::EthAddr::Bytes bytes{};
  if (text.size() != 2 * bytes.size()) return std::unexpected(std::string("invalid string length"));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return std::unexpected(fmt::format("invalid character {} at position {}", text[i], i));
    // The first digit of a pair is shifted up when the second arrives: "a7" gives 0x0a, then 0xa7.
    bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] << 4 | digit);
  }
  return bytes;
}

}  // namespace

std::expected<core::EthAddr, Error> Codec<core::EthAddr>::read(const Value& v, ReadContext& cx) {
  if (v.is_text()) {
    auto bytes = parse_hex(v.as_text());
    if (!bytes) return std::unexpected(cx.at_end(errors::custom(std::move(bytes.error())), v));
    return core::EthAddr(*bytes);
  }
  if (v.is_array()) {
    core::EthAddr::Bytes bytes{};
    const auto items = v.items();
    // Checked before the loop, which writes bytes[i] without a bound of its own.
    if (items.size() != bytes.size())
      return std::unexpected(cx.at_end(errors::invalid_length(items.size(), "exactly 20 bytes"), v));
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto byte = Codec<std::uint8_t>::read(items[i], cx);
      if (!byte) return std::unexpected(std::move(byte.error()));
      bytes[i] = *byte;
    }
    return core::EthAddr(bytes);
  }
  return std::unexpected(cx.invalid_type(v, "a hex string or an array of 20 bytes"));
}

}  // namespace kvq::serial
