#pragma once
// The token whitelist of a field parser: the ordered, append-only list of token
// symbols its token options accept. Fields store positions in it, never symbols,
// so an index handed out once names the same token for the whitelist's life.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq/core/siphash.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/core/validation.hpp"

namespace kvq::fields {

// A position in one whitelist; meaningful only with the whitelist that made it.
struct WhitelistIndex {
  std::uint64_t value = 0;
  void hash(core::SipHasher13& hasher) const { hasher.write_u64(value); }
  friend bool operator==(const WhitelistIndex&, const WhitelistIndex&) = default;
};

// Base and quote positions in one whitelist.
struct TokenIdPair {
  WhitelistIndex base;
  WhitelistIndex quote;
  friend bool operator==(const TokenIdPair&, const TokenIdPair&) = default;
};

// "Symbol {} is not allowed here".
struct SymbolNotFound {
  core::TokenSymbol symbol;
  std::string to_string() const;
};

// A text that is not a token symbol, or a symbol outside the whitelist. The
// first displays as the symbol's own validation report.
struct TokenIdError {
  struct SymbolParseError {
    core::ValidationReport report;
  };
  std::variant<SymbolParseError, SymbolNotFound> error;
  std::string to_string() const;
};

// A text that is not a token pair (displayed as the pair's own parse error), or
// a pair with a side outside the whitelist (the base is looked up first).
struct TokenIdPairError {
  struct SymbolParseError {
    core::TokenSymbolPairParseError error;
  };
  std::variant<SymbolParseError, SymbolNotFound> error;
  std::string to_string() const;
};

// A position at or past the end of the whitelist: only a hand-made document,
// whose fields and parsers disagree, holds one.
struct IndexOutOfRange {
  std::uint64_t index;
  std::size_t length;
  std::string to_string() const;  // "Token position {} is outside the whitelist of {} tokens"
};

class Whitelist {
 public:
  Whitelist() = default;
  // The first occurrence of a text decides its position; later ones are dropped.
  static Whitelist from_symbols(std::span<const core::TokenSymbol> symbols);
  // Exactly the given list, repetitions kept (a whitelist read back from a document).
  static Whitelist restored(std::vector<core::TokenSymbol> symbols);

  // Appends, in order, each symbol not yet present; positions never change.
  void extend(std::span<const core::TokenSymbol> symbols);
  // The same from texts: when any text is not a token symbol, or holds a `"` that
  // no field name can carry, nothing is added and the first failing text's report
  // is returned.
  std::expected<void, core::ValidationReport> add_texts(std::span<const std::string_view> texts);

  std::optional<WhitelistIndex> index_of(const core::TokenSymbol& symbol) const;
  std::expected<WhitelistIndex, TokenIdError> parse_token_id(std::string_view text) const;
  std::expected<TokenIdPair, TokenIdPairError> parse_token_id_pair(std::string_view text) const;

  // Bounds-checked: a field's position is checked against the list here, wherever
  // it came from.
  std::expected<const core::TokenSymbol*, IndexOutOfRange> symbol_at(WhitelistIndex index) const;
  // "base/quote".
  std::expected<std::string, IndexOutOfRange> pair_text(const TokenIdPair& pair) const;

  std::span<const core::TokenSymbol> symbols() const noexcept { return symbols_; }
  std::string debug_text() const;  // ["A", "B"]
  std::size_t size() const noexcept { return symbols_.size(); }
  friend bool operator==(const Whitelist&, const Whitelist&) = default;

 private:
  void push_unique(const core::TokenSymbol& symbol);
  std::vector<core::TokenSymbol> symbols_;
};

}  // namespace kvq::fields
