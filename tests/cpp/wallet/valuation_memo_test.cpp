// A wallet valued again and again with a kept memo gives, after every change to what
// the value is made from, the very digits a valuation without one gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kvq/wallet/units.hpp"
#include "kvq/wallet/valuation_memo.hpp"
#include "kvq/wallet/wallet.hpp"
#include "wallet/wallet_fixtures.hpp"

namespace kvq::wallet {
namespace {

using namespace testing;

TEST(ValuationMemo, EveryChangeGivesTheDigitsOfAFreshValuation) {
  Wallet w = alice_wallet("1500000", "2000000000000000000");
  Prices spot;
  spot.prices = {{"USDC", dec("1")}, {"WETH", dec("2000.5")}};
  // One memo lives through all the steps, so a figure kept from an earlier step and wrongly given
  // again would differ from the fresh valuation made beside it.
  ValuationMemo memo;
  const auto agrees = [&](const std::string& step) {
    const auto kept = w.holdings_value(Decimal(), spot, &memo);
    const auto fresh = w.holdings_value(Decimal(), spot);
    // ASSERT returns from the lambda only, so the steps after a failed one still run.
    ASSERT_EQ(kept.has_value(), fresh.has_value()) << step;
    if (kept) {
      EXPECT_TRUE(kept->identical(*fresh)) << step << ": " << kept->debug_string() << " vs " << fresh->debug_string();
    }
    // Counts the holdings in their order, since the memo is asked for a figure by place as well as
    // by amount and decimals.
    std::size_t place = 0;
    for (const auto& [token, amount] : w.holdings) {
      const double units = w.to_units(amount, token, place, &memo), plain = w.to_units(amount, token);
      // NaN is not equal to itself, so the second half accepts two absent amounts as agreeing.
      EXPECT_TRUE(units == plain || (units != units && plain != plain)) << step << ": " << token.as_str();
      ++place;
    }
  };
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"first valuation", [] {}},
      {"nothing changed", [] {}},
      {"the WETH price moves", [&] { spot.prices["WETH"] = dec("1999.25"); }},
      {"the USDC amount changes", [&] { w.holdings.insert_or_assign(sym("USDC"), dec("2500000")); }},
      {"the same USDC amount with more places", [&] { w.holdings.insert_or_assign(sym("USDC"), dec("2500000.0")); }},
      {"the same WETH price with more places", [&] { spot.prices["WETH"] = dec("1999.250"); }},
      {"USDC read with other decimals", [&] { w.tokens_metadata.insert_or_assign(sym("USDC"), metadata("USDC", 8)); }},
      {"the WETH amount turns absent", [&] { w.holdings.insert_or_assign(sym("WETH"), Decimal::nan()); }},
      {"the WETH amount comes back", [&] { w.holdings.insert_or_assign(sym("WETH"), dec("3")); }},
      {"the holdings swap places",
       [&] {
         // Emptied and filled again to set a new order: WETH now stands at place 0 and USDC at 1,
         // so a figure kept by place alone would be given for the wrong token.
         w.holdings = {};
         w.holdings.insert_or_assign(sym("WETH"), dec("3"));
         w.holdings.insert_or_assign(sym("USDC"), dec("2500000.0"));
       }},
      {"USDC loses its price", [&] { spot.prices.erase("USDC"); }},
      {"USDC loses its metadata", [&] { w.tokens_metadata.remove(sym("USDC")); }},
  };
  // The steps build on each other, so their order counts. USDC loses its price before its
  // metadata, because a token with a price but no metadata makes the valuation fail, and then
  // there would be no digits to compare.
  for (const auto& [step, make] : steps) {
    make();
    agrees(step);
  }
}

// Each figure asked again at one place with an amount equal in value but not in
// digits, or with other decimals, is made again: the kept one would show other digits.
TEST(ValuationMemo, AnAmountEqualInValueButNotInDigitsIsNotTheSame) {
  ValuationMemo memo;
  // Each entry is asked for right after the one before it, at the same place. 2500000 with 6
  // decimals is repeated, gains two places, and is then read with 8 decimals, which turns 2.5 into
  // 0.025; an absent amount follows before the first one returns.
  const std::vector<std::pair<const char*, std::uint8_t>> amounts = {
      {"2500000", 6}, {"2500000", 6}, {"2500000.00", 6}, {"2500000.00", 8}, {"NaN", 8}, {"2500000", 6}};
  for (const auto& [amount, decimals] : amounts) {
    const Decimal a = dec(amount);
    EXPECT_TRUE(memo.whole(0, a, decimals).identical(whole_units(a, decimals))) << amount << " at " << int(decimals);
    const double units = memo.in_units(0, a, decimals), plain = a.to_f64_scaled(decimals);
    EXPECT_TRUE(units == plain || (units != units && plain != plain)) << amount << " at " << int(decimals);
  }
}

}  // namespace
}  // namespace kvq::wallet
