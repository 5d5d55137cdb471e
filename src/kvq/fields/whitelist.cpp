/*
 * Keeps a field parser's list of accepted token symbols and translates between texts and positions
 * in that list. Symbols enter through extend, which drops those already present, or through
 * restored, which takes a list as it is. Parsing first builds a symbol or a pair from the text and
 * then asks index_of for positions; symbol_at and pair_text go the other way. Failures come back
 * as small error types that render their own messages.
 */
#include "kvq/fields/whitelist.hpp"

#include <fmt/format.h>

#include "kvq/core/debug_text.hpp"
#include "kvq/fields/field_options.hpp"

namespace kvq::fields {

std::string SymbolNotFound::to_string() const { return fmt::format("Symbol {} is not allowed here", symbol); }

std::string TokenIdError::to_string() const {
  if (const auto* parse = std::get_if<SymbolParseError>(&error)) return parse->report.to_string();
  return std::get<SymbolNotFound>(error).to_string();
}

std::string TokenIdPairError::to_string() const {
  if (const auto* parse = std::get_if<SymbolParseError>(&error)) return parse->error.to_string();
  return std::get<SymbolNotFound>(error).to_string();
}

std::string IndexOutOfRange::to_string() const {
  return fmt::format("Token position {} is outside the whitelist of {} tokens", index, length);
}

Whitelist Whitelist::from_symbols(std::span<const core::TokenSymbol> symbols) {
  Whitelist out;
  out.extend(symbols);
  return out;
}

// Bypasses push_unique so that positions stored beside the list keep their meaning: in a restored
// A, B, A position 2 still names A, while index_of finds A at 0.
Whitelist Whitelist::restored(std::vector<core::TokenSymbol> symbols) {
  Whitelist out;
  out.symbols_ = std::move(symbols);
  return out;
}

void Whitelist::push_unique(const core::TokenSymbol& symbol) {
  if (!index_of(symbol)) symbols_.push_back(symbol);
}

void Whitelist::extend(std::span<const core::TokenSymbol> symbols) {
  // Each push sees the ones before it, so repeats within one batch are dropped too: extending [A]
  // with B, A, B gives [A, B].
  for (const core::TokenSymbol& symbol : symbols) push_unique(symbol);
}

std::expected<void, core::ValidationReport> Whitelist::add_texts(std::span<const std::string_view> texts) {
  // Symbols gather here and reach the list only after the last text has passed, so an early return
  // leaves the whitelist untouched.
  std::vector<core::TokenSymbol> symbols;
  symbols.reserve(texts.size());
  for (std::string_view text : texts) {
    auto symbol = core::TokenSymbol::create(text);
    if (!symbol) return std::unexpected(std::move(symbol.error()));
    // A token's option would render a name that does not parse back.
    if (auto why = unrenderable_value(text)) {
      // The check yields a bare message, which is wrapped in a report to match the error type of a
      // bad symbol.
      core::ValidationReport report;
      report.add({}, std::move(*why));
      return std::unexpected(std::move(report));
    }
    symbols.push_back(std::move(*symbol));
  }
  extend(symbols);
  return {};
}

// A linear scan: whitelists hold a handful of tokens, and ArcStr equality checks
// for the same shared text before comparing bytes.
std::optional<WhitelistIndex> Whitelist::index_of(const core::TokenSymbol& symbol) const {
  for (std::size_t i = 0; i < symbols_.size(); ++i)
    if (symbols_[i] == symbol) return WhitelistIndex{i};
  return std::nullopt;
}

std::expected<WhitelistIndex, TokenIdError> Whitelist::parse_token_id(std::string_view text) const {
  auto symbol = core::TokenSymbol::create(text);
  if (!symbol) return std::unexpected(TokenIdError{TokenIdError::SymbolParseError{std::move(symbol.error())}});
  if (auto index = index_of(*symbol)) return *index;
  return std::unexpected(TokenIdError{SymbolNotFound{std::move(*symbol)}});
}

std::expected<TokenIdPair, TokenIdPairError> Whitelist::parse_token_id_pair(std::string_view text) const {
  auto pair = core::TokenSymbolPair::from_str(text);
  if (!pair) return std::unexpected(TokenIdPairError{TokenIdPairError::SymbolParseError{std::move(pair.error())}});
  const auto base = index_of(pair->base());
  if (!base) return std::unexpected(TokenIdPairError{SymbolNotFound{pair->base()}});
  const auto quote = index_of(pair->quote());
  if (!quote) return std::unexpected(TokenIdPairError{SymbolNotFound{pair->quote()}});
  return TokenIdPair{*base, *quote};
}

std::expected<const core::TokenSymbol*, IndexOutOfRange> Whitelist::symbol_at(WhitelistIndex index) const {
  // Compared as the full 64-bit value before the cast below, so a huge position cannot wrap to a
  // valid one where size_t is narrower.
  if (index.value >= symbols_.size()) return std::unexpected(IndexOutOfRange{index.value, symbols_.size()});
  // The pointer refers into the vector, so it must not be kept across a call that appends, which
  // may move the elements.
  return &symbols_[static_cast<std::size_t>(index.value)];
}

std::expected<std::string, IndexOutOfRange> Whitelist::pair_text(const TokenIdPair& pair) const {
  auto base = symbol_at(pair.base);
  if (!base) return std::unexpected(base.error());
  auto quote = symbol_at(pair.quote);
  if (!quote) return std::unexpected(quote.error());
  return fmt::format("{}/{}", **base, **quote);
}

}  // namespace kvq::fields

namespace kvq::fields {

std::string Whitelist::debug_text() const {
  std::string out = "[";
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    if (i) out += ", ";
    out += core::debug_quote(symbols_[i].as_str());
  }
  return out + "]";
}

}  // namespace kvq::fields
