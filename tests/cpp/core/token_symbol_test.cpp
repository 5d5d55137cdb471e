/*
 * Checks which texts become token symbols, how two of them joined by a slash become a pair, and
 * what error text a refusal carries. Pair cases go through one table in which a success is
 * flattened to its two sides, so good and bad inputs share the same comparison. The last test
 * passes a report through the pair's own validation and then through a pattern check made by hand.
 */
#include <gtest/gtest.h>

#include "kvq/core/pattern.hpp"
#include "kvq/core/token_symbol.hpp"

namespace kvq::core {
namespace {

// Ends in a newline because a report closes each entry with one.
const std::string kSymbolRule = "does not match pattern /^[^/]+$/\n";

TEST(TokenSymbol, AnyTextWithoutASlash) {
  for (const char* ok : {"ETH", "U S D", "tok3n!", "éthér", "a\n"}) EXPECT_TRUE(TokenSymbol::create(ok)) << ok;
  for (const char* bad : {"", "a/b", "/"}) {
    const auto s = TokenSymbol::create(bad);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string(), "[0]: " + kSymbolRule);
  }
}

// The text after the first slash is all quote, so "A/B/C" gives "B/C", which fails for its slash.
// For "/" both sides are empty, yet one error is expected.
TEST(TokenSymbolPair, ParsesAtTheFirstSlash) {
  struct Case {
    std::string text;
    std::string outcome;  // "base|quote" or the error text
  };
  const Case cases[] = {
      {"ETH/USDC", "ETH|USDC"},
      {"eth/ETH", "eth|ETH"},
      {"ETH /USDC", "ETH |USDC"},
      {"ETHUSDC", "ETHUSDC is not a valid token pair"},
      {"/", "[0]: " + kSymbolRule},
      {"/USDC", "[0]: " + kSymbolRule},
      {"ETH/", "[0]: " + kSymbolRule},
      {"A/B/C", "[0]: " + kSymbolRule},
      {"ETH/ETH", "Tokens in token pair ETH/ETH cannot be the same"},
  };
  for (const Case& c : cases) {
    const auto pair = TokenSymbolPair::from_str(c.text);
    const std::string outcome = pair ? std::string(pair->base().as_str()) + "|" + std::string(pair->quote().as_str())
                                     : pair.error().to_string();
    EXPECT_EQ(outcome, c.outcome) << c.text;
  }
}

TEST(TokenSymbolPair, PrintsAndParsesBack) {
  const auto pair = TokenSymbolPair::from_str("W ETH/usd c");
  ASSERT_TRUE(pair);
  const auto again = TokenSymbolPair::from_str(pair->to_string());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->base(), pair->base());
  EXPECT_EQ(again->quote(), pair->quote());
}

TEST(TokenSymbolPair, ReportsASideUnderItsKey) {
  const auto pair = TokenSymbolPair::from_str("A/B");
  ValidationReport report;
  RootPath root;
  pair->validate_into(root, report);
  EXPECT_TRUE(report.empty());
  // The parsed pair has no bad side, so an empty text is checked by hand under the path a bad base
  // would have.
  check_pattern(kTokenSymbolPattern, "", ChildPath(ChildPath(root, "base"), std::size_t{0}), report);
  EXPECT_EQ(report.to_string(), "base[0]: " + kSymbolRule);
}

}  // namespace
}  // namespace kvq::core
