/*
 * Defines a checked name and an id that holds either such a name or an address. Both are obtained
 * from text through factories that return an error instead of a value when the text is rejected.
 * Equality and hashing agree with each other, so both types can serve as keys in hashed
 * containers, and formatting prints the text as it was written.
 */
#pragma once
// Names of agents, protocols and other configured things, and the protocol id that
// is either such a name or an address.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/validation.hpp"

namespace kvq::core {

// Text matching ^[a-zA-Z_][a-zA-Z0-9_]*$.
class Identifier {
 public:
  static std::expected<Identifier, ValidationReport> create(std::string_view text);

  // The view points into the shared text, so it must not outlive the handles that keep that text.
  std::string_view as_str() const noexcept { return text_.as_str(); }
  const ArcStr& text() const noexcept { return text_; }
  void validate_into(const PathProvider& parent, ValidationReport& report) const;
  friend bool operator==(const Identifier&, const Identifier&) = default;

 private:
  // Stores the text unchecked; it is private so that outside code has to go through create.
  explicit Identifier(ArcStr text) : text_(std::move(text)) {}
  ArcStr text_;
};

// Holds the error of the one kind that was tried, so its alternative tells whether the text was
// taken for an address or a name.
struct IdentifierOrAddrParseError {
  std::variant<EthAddrParseError, ValidationReport> error;  // InvalidAddress, InvalidIdentifier
  std::string to_string() const;
};

// A protocol id: `Address` (alternative 0) or `Identifier` (alternative 1).
class IdentifierOrAddr {
 public:
  // Both constructors are implicit, so an already parsed address or name can be passed where an id
  // is expected.
  IdentifierOrAddr(EthAddress address) : value_(std::move(address)) {}
  IdentifierOrAddr(Identifier identifier) : value_(std::move(identifier)) {}
  static std::expected<IdentifierOrAddr, IdentifierOrAddrParseError> from_str(std::string_view text);

  bool is_address() const noexcept { return value_.index() == 0; }
  // Null when the id holds a name; identifier() is null in the opposite case.
  const EthAddress* address() const noexcept { return std::get_if<EthAddress>(&value_); }
  const Identifier* identifier() const noexcept { return std::get_if<Identifier>(&value_); }
  std::string_view as_str() const noexcept;
  std::size_t hash() const;
  void validate_into(const PathProvider& parent, ValidationReport& report) const;
  // Different alternatives are unequal. Two addresses compare without regard to letter case, so
  // equal ids may still return different as_str() texts.
  friend bool operator==(const IdentifierOrAddr&, const IdentifierOrAddr&) = default;

 private:
  std::variant<EthAddress, Identifier> value_;
};

// Converts in order; the first failing text ends the conversion with its error.
std::expected<std::vector<IdentifierOrAddr>, IdentifierOrAddrParseError> to_identifier_or_addrs(
    const std::vector<std::string>& texts);

}  // namespace kvq::core

template <>
struct std::hash<kvq::core::Identifier> {
  // Uses the hash kept with the text, so no bytes are read again.
  std::size_t operator()(const kvq::core::Identifier& i) const noexcept {
    return std::hash<kvq::core::ArcStr>{}(i.text());
  }
};
template <>
struct std::hash<kvq::core::IdentifierOrAddr> {
  // Not noexcept, unlike the hash for Identifier, because hashing an address first decodes its
  // digits through functions not declared noexcept.
  std::size_t operator()(const kvq::core::IdentifierOrAddr& i) const { return i.hash(); }
};
template <>
struct fmt::formatter<kvq::core::Identifier> : fmt::formatter<std::string_view> {
  // Inheriting the string_view formatter brings its format specs along, so width and alignment
  // work on names.
  auto format(const kvq::core::Identifier& i, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(i.as_str(), ctx);
  }
};
template <>
struct fmt::formatter<kvq::core::IdentifierOrAddr> : fmt::formatter<std::string_view> {
  auto format(const kvq::core::IdentifierOrAddr& i, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(i.as_str(), ctx);
  }
};
