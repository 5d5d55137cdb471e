#pragma once
// Ethereum addresses: `EthAddress` keeps the text as written (any letter case) and
// compares by the 20 bytes it encodes; `EthAddr` is the 20-byte value itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/validation.hpp"

namespace kvq::core {

class EthAddr {
 public:
  using Bytes = std::array<std::uint8_t, 20>;
  constexpr EthAddr() = default;
  constexpr explicit EthAddr(const Bytes& bytes) : bytes_(bytes) {}
  const Bytes& bytes() const noexcept { return bytes_; }
  std::string to_string() const;    // "0x" + 40 lower-case digits
  std::string checksummed() const;  // "0x" + 40 digits in the EIP-55 letter case
  friend bool operator==(const EthAddr&, const EthAddr&) = default;
  friend auto operator<=>(const EthAddr&, const EthAddr&) = default;

 private:
  Bytes bytes_{};
};

// The rejected text of an address parse.
struct EthAddrParseError {
  ArcStr text;
  std::string to_string() const;  // "The address {} should be a valid crypto address (...)"
};

class EthAddress {
 public:
  static std::expected<EthAddress, EthAddrParseError> from_str(std::string_view text);

  std::string_view as_str() const noexcept { return text_.as_str(); }
  const ArcStr& text() const noexcept { return text_; }
  EthAddr to_bytes() const;
  bool eq(const EthAddress& other) const noexcept;
  std::size_t hash() const;
  void validate_into(const PathProvider& parent, ValidationReport& report) const;

  friend bool operator==(const EthAddress& a, const EthAddress& b) noexcept { return a.eq(b); }

 private:
  explicit EthAddress(ArcStr text) : text_(std::move(text)) {}
  ArcStr text_;
};

std::size_t hash_bytes(const void* data, std::size_t size) noexcept;

}  // namespace kvq::core

template <>
struct std::hash<kvq::core::EthAddress> {
  std::size_t operator()(const kvq::core::EthAddress& a) const { return a.hash(); }
};
template <>
struct std::hash<kvq::core::EthAddr> {
  std::size_t operator()(const kvq::core::EthAddr& a) const noexcept {
    return kvq::core::hash_bytes(a.bytes().data(), a.bytes().size());
  }
};
template <>
struct fmt::formatter<kvq::core::EthAddress> : fmt::formatter<std::string_view> {
  auto format(const kvq::core::EthAddress& a, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(a.as_str(), ctx);
  }
};
