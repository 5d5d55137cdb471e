/*
 * Checks an address text in full before decoding it, so nibble sees only hexadecimal digits and
 * bad input gives nullopt.
 */
#include "values/eth_addr_text.hpp"

#include "kvq/core/pattern.hpp"

namespace kvq::python {

namespace {
std::uint8_t nibble(char c) {
  if (c <= '9') return static_cast<std::uint8_t>(c - '0');
  // Setting bit 0x20 turns 'A' into 'a', so both cases give 10.
  return static_cast<std::uint8_t>((c | 0x20) - 'a' + 10);
}
}  // namespace

std::optional<core::EthAddr> parse_eth_addr_text(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  core::EthAddr::Bytes bytes{};
  // Also keeps the indexes 2 * i + 1 below within the text.
  if (text.size() != 2 * bytes.size()) return std::nullopt;
  for (char c : text) {
    if (!core::is_hex_digit(c)) return std::nullopt;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The first digit is the high half: "af" gives 10 << 4 | 15 = 175.
    bytes[i] = static_cast<std::uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
  }
  return core::EthAddr(bytes);
}

}  // namespace kvq::python
