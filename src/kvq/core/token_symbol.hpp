/*
 * Defines the token types so that callers obtain them through checking factories: the constructors
 * taking text or symbols are private, and create and from_str return either a value or an error.
 * The accessors give read-only access, so a checked value is not altered through them. The
 * specialisations at the end let symbols serve as hash keys and be printed with fmt.
 */
#pragma once
// Token symbols (any text without "/") and ordered base/quote pairs of them.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/validation.hpp"

namespace kvq::core {

// Besides text with a slash, create also refuses empty text.
class TokenSymbol {
 public:
  static std::expected<TokenSymbol, ValidationReport> create(std::string_view text);

  std::string_view as_str() const noexcept { return text_.as_str(); }
  const ArcStr& text() const noexcept { return text_; }
  void validate_into(const PathProvider& parent, ValidationReport& report) const;
  friend bool operator==(const TokenSymbol&, const TokenSymbol&) = default;

 private:
  // Stores the text unchecked; create validates the result before handing it out.
  explicit TokenSymbol(ArcStr text) : text_(std::move(text)) {}
  ArcStr text_;
};

struct TokenSymbolPairParseError {
  struct InvalidFormat {
    std::string text;
  };
  struct TokensCannotBeTheSame {
    // One symbol is enough, since both halves are equal; the message prints it twice.
    TokenSymbol symbol;
  };
  struct InvalidToken {
    // Does not tell which half failed: the symbol is checked on its own, so the path begins at
    // [0], without base or quote.
    ValidationReport report;
  };
  std::variant<InvalidFormat, TokensCannotBeTheSame, InvalidToken> error;
  std::string to_string() const;
};

// Order matters: A/B and B/A are different pairs. That the two symbols differ is settled in
// from_str; validate_into covers each symbol's own rule.
class TokenSymbolPair {
 public:
  static std::expected<TokenSymbolPair, TokenSymbolPairParseError> from_str(std::string_view text);

  const TokenSymbol& base() const noexcept { return base_; }
  const TokenSymbol& quote() const noexcept { return quote_; }
  std::string to_string() const;  // base/quote
  void validate_into(const PathProvider& parent, ValidationReport& report) const;

 private:
  TokenSymbolPair(TokenSymbol base, TokenSymbol quote) : base_(std::move(base)), quote_(std::move(quote)) {}
  TokenSymbol base_;
  TokenSymbol quote_;
};

}  // namespace kvq::core

template <>
struct std::hash<kvq::core::TokenSymbol> {
  std::size_t operator()(const kvq::core::TokenSymbol& s) const noexcept {
    // Hashes the one member that equality compares, because equal symbols must hash alike.
    return std::hash<kvq::core::ArcStr>{}(s.text());
  }
};
// Inheriting the string formatter keeps its format options: {:>6} pads a three-letter symbol with
// three spaces.
template <>
struct fmt::formatter<kvq::core::TokenSymbol> : fmt::formatter<std::string_view> {
  auto format(const kvq::core::TokenSymbol& s, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(s.as_str(), ctx);
  }
};
