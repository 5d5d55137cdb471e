/*
 * Checks how token metadata is put together from a market data lookup and built-in defaults, for
 * one token or for all holdings. The lookup is a fake that answers from a map and notes each
 * symbol asked for, so a test can see both the result and which queries led to it. An unavailable
 * runtime ends the fetch before the first query. A failed query or a missing row falls back to the
 * defaults, while an invalid symbol in a row, or a symbol without row or default, is an error.
 */
#include <gtest/gtest.h>

#include <map>

#include "kvq/wallet/token_metadata_fetch.hpp"
#include "wallet/wallet_fixtures.hpp"

namespace kvq::wallet {
namespace {

using namespace testing;

// Market data as the wallet sees it: a row, no row, or a failed query per symbol.
struct FakeMarketData final : TokenInfoLookup {
  // A default-constructed expected holds success, so the runtime is available unless a test puts
  // an error here.
  std::expected<void, std::string> runtime_state;
  std::map<std::string, std::expected<std::optional<TokenInfoRow>, std::string>, std::less<>> answers;
  std::vector<std::string> asked;

  std::expected<void, std::string> runtime() override { return runtime_state; }
  std::expected<std::optional<TokenInfoRow>, std::string> token_info(std::string_view symbol) override {
    // Noted before the answer is looked up, so failed queries and symbols without a row count as
    // asked too.
    asked.emplace_back(symbol);
    auto it = answers.find(symbol);
    // A symbol missing from the map is a query that succeeded and found no row; a failed query has
    // to be entered as an error.
    return it == answers.end() ? std::optional<TokenInfoRow>() : it->second;
  }
};

FakeMarketData market() {
  FakeMarketData m;
  m.answers.emplace("WETH", TokenInfoRow{"WETH", 18});
  m.answers.emplace("FOO", TokenInfoRow{std::nullopt, 9});
  m.answers.emplace("RENAMED", TokenInfoRow{"NEW", 4});
  m.answers.emplace("USDT", std::unexpected(std::string("connection refused")));
  m.answers.emplace("BAD", TokenInfoRow{"A/B", 2});
  return m;
}

TEST(FetchTokenMetadata, RowsDefaultsAndUnknownSymbols) {
  const struct {
    const char* symbol;
    const char* name;  // empty: the fetch fails
    const char* symbol_out;
    int decimals;
    const char* error;
  } cases[] = {
      {"WETH", "WETH coin", "WETH", 18, ""},  // a row: named after the symbol, never the row's name
      {"FOO", "FOO coin", "FOO", 9, ""},      // a row without symbol keeps the requested one
      {"RENAMED", "NEW coin", "NEW", 4, ""},  // the row's symbol wins
      {"USDT", "USDT coin", "USDT", 6, ""},   // a failed query falls back to the defaults
      {"ETH", "ETH coin", "ETH", 18, ""},     // no row
      {"WBTC", "WBTC coin", "WBTC", 8, ""},
      {"eth", "", "", 0, "Unknown token symbol eth"},  // defaults are case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    FakeMarketData m = market();
    auto fetched = fetch_token_metadata(sym(c.symbol), m);
    if (*c.name) {
      ASSERT_TRUE(fetched) << fetched.error().to_string();
      EXPECT_EQ(fetched->name.as_str(), c.name);
      EXPECT_EQ(fetched->symbol.as_str(), c.symbol_out);
      EXPECT_EQ(fetched->decimals, c.decimals);
    } else {
      ASSERT_FALSE(fetched);
      EXPECT_EQ(fetched.error().to_string(), c.error);
    }
  }
}

TEST(FetchTokenMetadata, InvalidFetchedSymbolIsAnError) {
  FakeMarketData m = market();
  auto fetched = fetch_token_metadata(sym("BAD"), m);
  ASSERT_FALSE(fetched);
  EXPECT_TRUE(std::holds_alternative<TokenMetadataError::InvalidSymbol>(fetched.error().error));
  // The text is the one TokenSymbol::create gives for the same symbol, so the reason for the
  // refusal is not reworded on the way.
  EXPECT_EQ(fetched.error().to_string(), TokenSymbol::create("A/B").error().to_string());
}

TEST(FetchTokenMetadata, UnavailableRuntimeStopsBeforeAnyQuery) {
  FakeMarketData m = market();
  m.runtime_state = std::unexpected(std::string("no worker threads"));
  auto fetched = fetch_token_metadata(sym("WETH"), m);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().to_string(), "Failed to get StateRuntime instance");
  // to_string gives the outer message alone, while chain_text appends the cause from the runtime.
  EXPECT_EQ(fetched.error().chain_text(), "Failed to get StateRuntime instance: no worker threads");
  EXPECT_TRUE(m.asked.empty());
}

TEST(FetchTokenMetadata, ManyTokensInOrderUntilTheFirstError) {
  FakeMarketData m = market();
  Holdings holdings;
  holdings.insert_or_assign(sym("WETH"), dec("1"));
  holdings.insert_or_assign(sym("USDC"), dec("2"));
  auto all = fetch_tokens_metadata(holdings, m);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->begin()->first.as_str(), "WETH");
  // USDC has no row in the fake, so its 6 decimals come from the defaults.
  EXPECT_EQ(all->find(sym("USDC"))->decimals, 6);

  holdings.insert_or_assign(sym("XYZ"), dec("3"));
  holdings.insert_or_assign(sym("DAI"), dec("4"));
  // Forgets the queries of the first fetch, so that the list compared below holds only those of
  // the second.
  m.asked.clear();
  auto failed = fetch_tokens_metadata(holdings, m);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Unknown token symbol XYZ");
  // DAI stands after XYZ in the holdings and is not asked for, because the first error ends the
  // fetch.
  EXPECT_EQ(m.asked, (std::vector<std::string>{"WETH", "USDC", "XYZ"}));
}

}  // namespace
}  // namespace kvq::wallet
