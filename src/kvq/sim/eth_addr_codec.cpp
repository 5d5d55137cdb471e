/*
 * Converts addresses to and from their document forms. The reader peeks first: an array or byte
 * string is read element by element, and anything else must be text, which goes through the
 * hexadecimal parser. The parser returns plain messages, and the reader attaches them to the value
 * they concern.
 */
#include "kvq/sim/eth_addr_codec.hpp"

#include <fmt/format.h>

#include "kvq/base/try.hpp"

namespace kvq::serial {
namespace {

// Addresses are a one-field wrapper of their bytes; type errors name it so.
constexpr std::string_view kEthAddrExpected = "tuple struct EthAddr";

// Returns -1 for a character that is no digit, which parse_hex turns into its error.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal reader's checks, in its order: length parity, then length, then digits.
std::expected<core::EthAddr::Bytes, std::string> parse_hex(std::string_view text) {
  // Only a lower-case prefix is removed: "0X" and 40 digits fail as 42 characters, with the length
  // error. Positions in later messages count from after the prefix.
  if (text.starts_with("0x")) text.remove_prefix(2);
  if (text.size() % 2 != 0) return std::unexpected(std::string("odd number of digits"));
  core::EthAddr::Bytes bytes{};
  if (text.size() != 2 * bytes.size()) return std::unexpected(std::string("invalid string length"));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return std::unexpected(fmt::format("invalid character {} at position {}", text[i], i));
    // Each byte starts at zero and takes two digits, high one first: "a7" makes 0x0a, then 0xa7.
    bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] << 4 | digit);
  }
  return bytes;
}

}  // namespace

std::expected<core::EthAddr, Error> Codec<core::EthAddr>::read(Reader& r) {
  auto next = KVQ_TRY(r.peek());
  if (next == Next::Seq || next == Next::Bytes) {
    // Every element is read, so that a long array reports its whole length.
    KVQ_TRY(r.open());
    core::EthAddr::Bytes bytes{};
    std::size_t count = 0;
    for (;;) {
      auto more = KVQ_TRY(r.next());
      if (!more) break;
      auto byte = KVQ_TRY(Codec<std::uint8_t>::read(r));
      // Elements past the twentieth are counted but not stored, so an array of 22 reports 22
      // without writing past the end. An element that is not a valid byte fails at once, before
      // the length is judged.
      if (count < bytes.size()) bytes[count] = byte;
      ++count;
    }
    if (count != bytes.size()) return std::unexpected(r.fail(errors::invalid_length(count, "exactly 20 bytes")));
    KVQ_TRY(r.close());
    return core::EthAddr(bytes);
  }
  auto v = KVQ_TRY(r.scalar());
  if (!v->is_text()) return std::unexpected(r.invalid_type(*v, kEthAddrExpected));
  auto bytes = parse_hex(v->as_text());
  if (!bytes) return std::unexpected(r.at(errors::custom(std::move(bytes.error())), *v));
  return core::EthAddr(*bytes);
}

Value Codec<core::EthAddr>::write(const core::EthAddr& x, const WriteContext& w) {
  if (w.human_readable) return Value::text(x.to_string());
  const auto& bytes = x.bytes();
  return Value::bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace kvq::serial
