// Maps checked as one unit: one failure for the whole map, at the map's field,
// whose message is the sub-report; a key's line before its value's.
#include <gtest/gtest.h>

#include "kvq/core/identifier.hpp"
#include "kvq/core/keyed_collection.hpp"
#include "kvq/core/pattern.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/decimal/decimal_range.hpp"
#include "kvq/revertible/insertion_map.hpp"

namespace {

using kvq::core::TokenSymbol;
using kvq::decimal::Decimal;

// Dereferences the result of `create` unchecked, so the text has to meet the token symbol's rule.
// A key meant to break it, such as "A/B", goes into a RawSymbol instead.
TokenSymbol symbol(std::string_view text) { return *TokenSymbol::create(text); }

// A key whose text has not been checked yet, under the token symbol's rule: the
// map types of documents only ever hold checked keys.
struct RawSymbol {
  std::string text;
  std::string_view as_str() const { return text; }
  void validate_into(const kvq::core::PathProvider& parent, kvq::core::ValidationReport& report) const {
    // The child at index 0 is what puts "[0]" after the key in the expected texts: key "A/B" gives
    // "A/B[0]: ...", and an empty key gives "[0]: ...".
    kvq::core::check_pattern(kvq::core::kTokenSymbolPattern, text, kvq::core::ChildPath(parent, std::size_t{0}),
                             report);
  }
};

Decimal dec(std::string_view text) { return *Decimal::from_str(text); }

const auto kNonNegative = [](const Decimal& amount, const kvq::core::PathProvider& where,
                             kvq::core::ValidationReport& report) {
  kvq::decimal::validate_decimal_non_negative(amount, where, report);
};

TEST(KeyedCollection, WalletFailuresInEntryOrder) {
  using Wallet = kvq::revertible::InsertionMap<TokenSymbol, Decimal>;
  struct Case {
    const char* name;
    Wallet wallet;
    std::optional<std::string> failure;
  };
  // DAI's 3 adds no line between USDC and WETH, and a map that passes gives nullopt, not an empty
  // text.
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"valid, NaN included", {{symbol("USDC"), dec("1")}, {symbol("WETH"), dec("NaN")}}, std::nullopt},
      {"two negative amounts",
       {{symbol("USDC"), dec("-1")}, {symbol("DAI"), dec("3")}, {symbol("WETH"), dec("-0.5")}},
       "USDC: lower than 0\nWETH: lower than 0\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvq::core::validate_keyed_collection(c.wallet, kNonNegative), c.failure) << c.name;
}

TEST(KeyedCollection, KeyRuleBeforeValueRule) {
  // Both keys break the pattern, one by its slash and one by having no character at all. Only the
  // first amount is negative, so three lines are expected: two for the first entry, one for the
  // second.
  const std::vector<std::pair<RawSymbol, Decimal>> entries = {{{"USDC/ETH"}, dec("-1")}, {{""}, dec("2")}};
  EXPECT_EQ(kvq::core::validate_keyed_collection(entries, kNonNegative),
            "USDC/ETH[0]: does not match pattern /^[^/]+$/\nUSDC/ETH: lower than 0\n"
            "[0]: does not match pattern /^[^/]+$/\n");
}

TEST(KeyedCollection, OneFailureAtTheMapsField) {
  // The values are plain ints and no value rule is passed below, so only the keys can fail.
  const std::vector<std::pair<RawSymbol, int>> tokens = {{{"A/B"}, 1}, {{"ok"}, 2}, {{"C/D"}, 3}};
  kvq::core::ValidationReport report;
  const kvq::core::RootPath root;
  const kvq::core::ChildPath env(root, "simulation_or_backtest_environment");
  kvq::core::validate_keyed_collection_into(tokens, env, "tokens", report);
  ASSERT_EQ(report.entries().size(), 1u);
  // The text ends in two line feeds: the sub-report closes its last line with one, and the outer
  // report closes its single entry with another.
  EXPECT_EQ(report.to_string(),
            "simulation_or_backtest_environment.tokens: A/B[0]: does not match pattern /^[^/]+$/\n"
            "C/D[0]: does not match pattern /^[^/]+$/\n\n");
}

}  // namespace
