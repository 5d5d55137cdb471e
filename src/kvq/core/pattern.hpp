#pragma once
// The fixed anchored patterns of the value types, as hand-coded matchers. Each
// keeps its source text, which the failure message quotes.
#include <string_view>

#include "kvq/core/validation.hpp"

namespace kvq::core {

struct Pattern {
  std::string_view source;
  bool (*matches)(std::string_view text) noexcept;
};

bool is_eth_address_text(std::string_view text) noexcept;   // ^0x[0-9a-fA-F]{40}$
bool is_identifier_text(std::string_view text) noexcept;    // ^[a-zA-Z_][a-zA-Z0-9_]*$
bool is_token_symbol_text(std::string_view text) noexcept;  // ^[^/]+$

inline constexpr Pattern kEthAddressPattern{"^0x[0-9a-fA-F]{40}$", &is_eth_address_text};
inline constexpr Pattern kIdentifierPattern{"^[a-zA-Z_][a-zA-Z0-9_]*$", &is_identifier_text};
inline constexpr Pattern kTokenSymbolPattern{"^[^/]+$", &is_token_symbol_text};

// The pattern rule: when `text` does not match, appends "does not match pattern
// /<source>/" under the path of `where`.
void check_pattern(const Pattern& pattern, std::string_view text, const PathProvider& where, ValidationReport& report);

constexpr bool is_hex_digit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_identifier_start(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool is_identifier_char(char c) noexcept { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

}  // namespace kvq::core
