/*
 * Builds token symbols and base/quote pairs from text, and prints pairs and parse failures. Each
 * half of a pair goes through TokenSymbol::create, which checks the symbol from the root path. The
 * first failure ends the parse, so a bad base hides a bad quote.
 */
#include "kvq/core/token_symbol.hpp"

#include "kvq/core/pattern.hpp"

namespace kvq::core {

std::expected<TokenSymbol, ValidationReport> TokenSymbol::create(std::string_view text) {
  return validated(TokenSymbol{ArcStr(text)});
}

void TokenSymbol::validate_into(const PathProvider& parent, ValidationReport& report) const {
  // The text counts as element 0 of the symbol, so an empty symbol reports "[0]: does not match
  // pattern /^[^/]+$/".
  check_pattern(kTokenSymbolPattern, as_str(), ChildPath(parent, std::size_t{0}), report);
}

std::string TokenSymbolPairParseError::to_string() const {
  struct Printer {
    std::string operator()(const InvalidFormat& e) const { return e.text + " is not a valid token pair"; }
    std::string operator()(const TokensCannotBeTheSame& e) const {
      const std::string s(e.symbol.as_str());
      return "Tokens in token pair " + s + "/" + s + " cannot be the same";
    }
    // This text ends in a newline, as each report entry does; the other two messages have none.
    std::string operator()(const InvalidToken& e) const { return e.report.to_string(); }
  };
  return std::visit(Printer{}, error);
}

std::expected<TokenSymbolPair, TokenSymbolPairParseError> TokenSymbolPair::from_str(std::string_view text) {
  using E = TokenSymbolPairParseError;
  // Only the first slash splits: "A/B/C" gives base "A" and quote "B/C", which the symbol rule
  // then refuses as InvalidToken, not InvalidFormat.
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::unexpected(E{E::InvalidFormat{std::string(text)}});
  auto base = TokenSymbol::create(text.substr(0, slash));
  if (!base) return std::unexpected(E{E::InvalidToken{std::move(base.error())}});
  auto quote = TokenSymbol::create(text.substr(slash + 1));
  if (!quote) return std::unexpected(E{E::InvalidToken{std::move(quote.error())}});
  if (*base == *quote) return std::unexpected(E{E::TokensCannotBeTheSame{std::move(*base)}});
  return TokenSymbolPair(std::move(*base), std::move(*quote));
}

std::string TokenSymbolPair::to_string() const {
  return std::string(base_.as_str()) + "/" + std::string(quote_.as_str());
}

void TokenSymbolPair::validate_into(const PathProvider& parent, ValidationReport& report) const {
  // The symbol adds its own index below the key, so a bad base is reported at base[0].
  base_.validate_into(ChildPath(parent, "base"), report);
  quote_.validate_into(ChildPath(parent, "quote"), report);
}

}  // namespace kvq::core
