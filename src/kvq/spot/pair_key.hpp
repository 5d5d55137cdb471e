#pragma once
// The key of the oracle's two maps: a (base, quote) pair of token symbols, equal
// when both texts are. The maps hash both texts with a fixed hash and can be
// searched with two plain texts, so a lookup builds no symbol.
#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "kvq/core/token_symbol.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::spot {

struct PairKey {
  core::TokenSymbol base;
  core::TokenSymbol quote;

  static PairKey of(const core::TokenSymbolPair& pair) { return {pair.base(), pair.quote()}; }
};

struct PairText {
  std::string_view base;
  std::string_view quote;
};

// Two symbols looked up as a pair: they keep their texts' hashes, so finding a spot's
// source, which the observations do for every value they price, hashes no text.
struct PairSymbols {
  const core::TokenSymbol& base;
  const core::TokenSymbol& quote;
};

inline PairText text_of(const PairKey& k) { return {k.base.as_str(), k.quote.as_str()}; }

struct PairHash {
  using is_transparent = void;
  static std::size_t combine(std::size_t base, std::size_t quote) noexcept {
    return base ^ (quote + 0x9e3779b97f4a7c15ULL + (base << 6) + (base >> 2));
  }
  std::size_t operator()(PairText p) const noexcept {
    return combine(std::hash<std::string_view>{}(p.base), std::hash<std::string_view>{}(p.quote));
  }
  // The same values: a symbol keeps the `std::hash<std::string_view>` of its text.
  std::size_t operator()(PairSymbols p) const noexcept { return combine(p.base.text().hash(), p.quote.text().hash()); }
  std::size_t operator()(const PairKey& k) const noexcept { return (*this)(text_of(k)); }
};

struct PairEqual {
  using is_transparent = void;
  static bool same(PairText a, PairText b) noexcept { return a.base == b.base && a.quote == b.quote; }
  bool operator()(PairText a, PairText b) const noexcept { return same(a, b); }
  bool operator()(const PairKey& a, PairText b) const noexcept { return same(text_of(a), b); }
  bool operator()(PairText a, const PairKey& b) const noexcept { return same(a, text_of(b)); }
  bool operator()(const PairKey& a, const PairKey& b) const noexcept { return same(text_of(a), text_of(b)); }
  bool operator()(const PairKey& a, PairSymbols b) const noexcept { return a.base == b.base && a.quote == b.quote; }
  bool operator()(PairSymbols a, const PairKey& b) const noexcept { return (*this)(b, a); }
};

template <class V>
using PairMap = std::unordered_map<PairKey, V, PairHash, PairEqual>;

}  // namespace kvq::spot

// The pair text "base/quote", read by the token pair's own rules (equal sides refused).
template <>
struct kvq::serial::Codec<kvq::spot::PairKey> {
  static std::expected<kvq::spot::PairKey, Error> read(Reader& r);
  static Value write(const kvq::spot::PairKey& x, const WriteContext& w);
};
