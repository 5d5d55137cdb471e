#include "kvq/core/eth_address.hpp"

#include <cstring>

#include "kvq/base/panic.hpp"
#include "kvq/core/keccak.hpp"
#include "kvq/core/pattern.hpp"

namespace kvq::core {

namespace {
constexpr char kLowerHex[] = "0123456789abcdef";

constexpr int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char to_lower_ascii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
}  // namespace

std::size_t hash_bytes(const void* data, std::size_t size) noexcept {
  return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), size));
}

std::string EthAddr::to_string() const {
  std::string out = "0x";
  out.reserve(42);
  for (std::uint8_t b : bytes_) {
    out.push_back(kLowerHex[b >> 4]);
    out.push_back(kLowerHex[b & 15]);
  }
  return out;
}

std::string EthAddr::checksummed() const {
  std::string out = to_string();
  const Keccak256Digest digest = keccak256(std::string_view(out).substr(2));
  for (std::size_t i = 0; i < 40; ++i) {
    const std::uint8_t nibble = (i % 2 == 0) ? digest[i / 2] >> 4 : digest[i / 2] & 15;
    char& c = out[2 + i];
    if (c >= 'a' && nibble >= 8) c = char(c - 32);
  }
  return out;
}

std::string EthAddrParseError::to_string() const {
  return "The address " + std::string(text.as_str()) +
         " should be a valid crypto address (" + std::string(kEthAddressPattern.source) + ")";
}

std::expected<EthAddress, EthAddrParseError> EthAddress::from_str(std::string_view text) {
  if (!is_eth_address_text(text)) return std::unexpected(EthAddrParseError{ArcStr(text)});
  return EthAddress(ArcStr(text));
}

EthAddr EthAddress::to_bytes() const {
  const std::string_view t = as_str();
  if (t.size() != 42 || t[0] != '0' || t[1] != 'x') kvq::panic("internal error: invalid stored address");
  EthAddr::Bytes bytes{};
  for (std::size_t i = 0; i < 20; ++i) {
    const int hi = hex_value(t[2 + 2 * i]), lo = hex_value(t[3 + 2 * i]);
    if (hi < 0 || lo < 0) kvq::panic("internal error: invalid stored address");
    bytes[i] = std::uint8_t(hi << 4 | lo);
  }
  return EthAddr(bytes);
}

// Equal bytes are exactly equal digits up to letter case, so the digits are
// compared directly instead of being decoded first.
bool EthAddress::eq(const EthAddress& other) const noexcept {
  const std::string_view a = as_str(), b = other.as_str();
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
  return true;
}

std::size_t EthAddress::hash() const {
  const EthAddr bytes = to_bytes();
  return hash_bytes(bytes.bytes().data(), bytes.bytes().size());
}

void EthAddress::validate_into(const PathProvider& parent, ValidationReport& report) const {
  check_pattern(kEthAddressPattern, as_str(), ChildPath(parent, std::size_t{0}), report);
}

}  // namespace kvq::core
