/*
 * Builds valid wallet values from short text for the tests and compares holdings strictly. The
 * helpers stack: the text converters feed the metadata and wallet builders, while the price table
 * stands in for a spot price source.
 */
#pragma once
// Small wallets and values shared by the wallet tests.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "kvq/decimal/decimal.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::wallet::testing {

// The result is dereferenced unchecked, here and in the two helpers below, so the text must be
// valid.
inline TokenSymbol sym(std::string_view text) { return *TokenSymbol::create(text); }
inline Identifier ident(std::string_view text) { return *Identifier::create(text); }
inline Decimal dec(std::string_view text) { return *Decimal::from_str(text); }

inline TokenMetadata metadata(std::string_view symbol, std::uint8_t decimals) {
  return {core::ArcStr(std::string(symbol) + " coin"), sym(symbol), decimals};
}

// Spots by token text; a token without one cannot be priced.
struct Prices final : SpotPriceLookup {
  // The transparent comparator lets find take the token's text without first making a std::string
  // key.
  std::map<std::string, Decimal, std::less<>> prices;
  // The place is ignored: a token has the same price wherever it is asked for.
  std::optional<Decimal> spot_price(const TokenSymbol& token, std::size_t /*place*/) const override {
    auto it = prices.find(token.as_str());
    if (it == prices.end()) return std::nullopt;
    return it->second;
  }
};

// alice with raw holdings of USDC (6 decimals) and WETH (18 decimals).
inline Wallet alice_wallet(std::string_view usdc = "5000000", std::string_view weth = "2") {
  Wallet w{{}, {}, {}, ident("alice"), {}, {}};
  w.tokens_metadata.insert_or_assign(sym("USDC"), metadata("USDC", 6));
  w.tokens_metadata.insert_or_assign(sym("WETH"), metadata("WETH", 18));
  w.holdings.insert_or_assign(sym("USDC"), dec(usdc));
  w.holdings.insert_or_assign(sym("WETH"), dec(weth));
  return w;
}

// Fee growth and amounts owed keep their defaults; tests that need them set them afterwards.
inline LPTokenUniv3 position(std::string id, std::string pool, std::int32_t lower = -60, std::int32_t upper = 120,
                             BigInt liquidity = 1000) {
  LPTokenUniv3 t;
  t.token_id = std::move(id);
  t.pool_name = std::move(pool);
  t.tick_lower = lower;
  t.tick_upper = upper;
  t.liquidity = std::move(liquidity);
  return t;
}

// Holdings equal entry by entry, in order, with identical decimals (NaN matches NaN).
inline ::testing::AssertionResult same_holdings(const Holdings& a, const Holdings& b) {
  // Must come first: the loop checks only a's end, so a shorter b would be read past its end.
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  auto ib = b.begin();
  for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
    // Uses identical because equality of value is not enough here: the codec tests rely on it to
    // tell 1.50 from 1.5.
    if (!(ia->first == ib->first) || !ia->second.identical(ib->second))
      return ::testing::AssertionFailure() << ia->first.as_str() << "=" << ia->second.to_string() << " vs "
                                           << ib->first.as_str() << "=" << ib->second.to_string();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kvq::wallet::testing
