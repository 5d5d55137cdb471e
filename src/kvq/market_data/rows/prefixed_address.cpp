/*
 * Parses a prefixed hexadecimal address into bytes; prefixed_address runs the same parser and
 * wraps its message in an ErrorChain.
 */
#include "kvq/market_data/rows/prefixed_address.hpp"

#include <fmt/format.h>

namespace kvq::market_data {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::expected<core::EthAddr, std::string> parse_prefixed_address(std::string_view text) {
  if (!text.starts_with("0x")) return std::unexpected(std::string("input string has an invalid prefix"));
  text.remove_prefix(2);
  core::EthAddr::Bytes bytes{};
  // Besides rejecting bad lengths, this keeps i / 2 inside the array below.
  if (text.size() != 2 * bytes.size())
    return std::unexpected(std::string("input string has an invalid number of bytes"));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return std::unexpected(fmt::format("Invalid byte {} at position {}", text[i], i));
    // Each digit pushes the previous one up four bits, so "a1" makes 0x0a and then 0xa1. It relies
    // on the bytes starting at zero.
    bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] << 4 | digit);
  }
  return core::EthAddr(bytes);
}

std::expected<core::EthAddr, ErrorChain> prefixed_address(std::string_view text) {
  auto parsed = parse_prefixed_address(text);
  if (!parsed) return std::unexpected(ErrorChain(std::move(parsed.error())));
  return *parsed;
}

}  // namespace kvq::market_data
