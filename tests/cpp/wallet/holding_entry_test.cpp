// A run of changes to one holding (credits, and the holding set to what it holds less a
// payment) leaves the wallet as the single changes do, entry order included, with at
// most one record, which undoes the whole run.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kvq/revertible/revertible_log.hpp"
#include "kvq/wallet/holding_entry.hpp"
#include "wallet/wallet_fixtures.hpp"

namespace kvq::wallet {
namespace {

using namespace testing;

using Log = revertible::RevertibleLog<revertible::change_t<Wallet>>;

struct Change {
  bool credit;  // a credit of `amount`, or else the holding set to itself less `amount`
  const char* amount;
};

TEST(HoldingEntry, ARunEndsAsTheSingleChangesDoWithOneRecordThatUndoesIt) {
  const struct {
    const char* name;
    const char* token;
    std::vector<Change> changes;
    std::size_t records;
  } cases[] = {
      {"credit, then debit an existing holding", "USDC", {{true, "10"}, {false, "4"}}, 1},
      {"credit nothing into a token never held", "DAI", {{true, "0"}, {false, "0"}}, 1},
      {"debit a token never held", "DAI", {{false, "0"}}, 1},
      {"credit an absent holding", "WETH", {{true, "1"}, {false, "0"}}, 1},
      {"no change", "USDC", {}, 0},
  };
  const ActionName reason = "UniswapV3 collect wallet";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TokenSymbol token = sym(c.token);
    const Wallet before = alice_wallet("5000000", "NaN");

    Wallet expected = before;
    Log singles;
    const WalletView expected_view(expected, singles.recorder());
    for (const Change& change : c.changes) {
      if (change.credit) {
        collect_to_wallet(expected_view, token, dec(change.amount), reason);
      } else {
        set_value(expected_view, token, expected.get_balance_of(token) - dec(change.amount));
      }
    }

    Wallet w = before;
    Log log;
    const WalletView view(w, log.recorder());
    HoldingEntry entry(view, token);
    for (const Change& change : c.changes) {
      if (change.credit) {
        entry.collect(dec(change.amount), entry.value() + dec(change.amount), reason);
      } else {
        entry.set(entry.value() - dec(change.amount));
      }
    }
    entry.commit();
    EXPECT_TRUE(same_holdings(w.holdings, expected.holdings));
    EXPECT_EQ(log.size(), c.records);
    std::move(log).revert(w);
    EXPECT_TRUE(same_holdings(w.holdings, before.holdings));
  }
}

// Two entries of one wallet, both new: they take their places in the order written.
TEST(HoldingEntry, NewEntriesTakeTheirPlacesInTheOrderCommitted) {
  Wallet w = alice_wallet();
  Log log;
  const WalletView view(w, log.recorder());
  const TokenSymbol dai_token = sym("DAI");
  const TokenSymbol usdt_token = sym("USDT");
  HoldingEntry dai(view, dai_token);
  HoldingEntry usdt(view, usdt_token);
  usdt.collect(dec("2"), dec("2"), {});
  dai.collect(dec("1"), dec("1"), {});
  dai.commit();
  usdt.commit();
  EXPECT_EQ(w.get_list_tokens(), (std::vector<TokenSymbol>{sym("USDC"), sym("WETH"), sym("DAI"), sym("USDT")}));
  EXPECT_EQ(w.get_balance_of(sym("USDT")), dec("2"));
  std::move(log).revert(w);
  EXPECT_TRUE(same_holdings(w.holdings, alice_wallet().holdings));
}

// Two holdings of one wallet committed together end as two commits leave them, and
// undo as those would; where both changed and both were held, with one record.
TEST(HoldingEntry, TwoHoldingsCommittedTogetherEndAsTwoCommitsWithOneRecordWhereBothWereHeld) {
  const struct {
    const char* name;
    const char* first;
    const char* second;
    bool change_first;
    bool change_second;
    std::size_t records;
  } cases[] = {
      {"both held and changed", "USDC", "WETH", true, true, 1},
      {"both held, the second unchanged", "USDC", "WETH", true, false, 1},
      {"both held, the first unchanged", "USDC", "WETH", false, true, 1},
      {"the second never held", "USDC", "DAI", true, true, 2},
      {"the first never held", "DAI", "WETH", true, true, 2},
      {"neither changed", "USDC", "WETH", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TokenSymbol first_token = sym(c.first);
    const TokenSymbol second_token = sym(c.second);
    const Wallet before = alice_wallet();
    // Each entry set to what it holds less one, then less two more.
    const auto change = [](HoldingEntry& entry) {
      entry.set(entry.value() - dec("1"));
      entry.set(entry.value() - dec("2"));
    };

    Wallet expected = before;
    Log singles;
    const WalletView expected_view(expected, singles.recorder());
    HoldingEntry expected_first(expected_view, first_token);
    HoldingEntry expected_second(expected_view, second_token);
    if (c.change_first) change(expected_first);
    if (c.change_second) change(expected_second);
    expected_first.commit();
    expected_second.commit();

    Wallet w = before;
    Log log;
    const WalletView view(w, log.recorder());
    HoldingEntry first(view, first_token);
    HoldingEntry second(view, second_token);
    if (c.change_first) change(first);
    if (c.change_second) change(second);
    first.commit_with(second);
    EXPECT_TRUE(same_holdings(w.holdings, expected.holdings));
    EXPECT_EQ(log.size(), c.records);
    std::move(log).revert(w);
    EXPECT_TRUE(same_holdings(w.holdings, before.holdings));
  }
}

// Where the holding is looked for first changes nothing: a hint at another token or past
// the holdings finds the holding the wallet has, or none.
TEST(HoldingEntry, AHintAtTheWrongPlaceFindsTheHoldingAllTheSame) {
  const struct {
    const char* token;
    std::size_t hint;
    std::optional<std::size_t> position;
    const char* value;
  } cases[] = {
      {"WETH", 1, 1, "2"},       {"WETH", 0, 1, "2"},           {"USDC", 1, 0, "5000000"},
      {"USDC", 7, 0, "5000000"}, {"DAI", 0, std::nullopt, "0"},
  };
  const Wallet w = alice_wallet();
  Log log;
  Wallet target = w;
  const WalletView view(target, log.recorder());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " hinted at " + std::to_string(c.hint));
    const TokenSymbol token = sym(c.token);
    HoldingEntry entry(view, token, c.hint);
    EXPECT_EQ(entry.position(), c.position);
    EXPECT_EQ(entry.value(), dec(c.value));
    entry.set(entry.value() - dec("1"));
    entry.commit();
    EXPECT_EQ(target.get_balance_of(sym(c.token)), dec(c.value) - dec("1"));
    std::move(log).revert(target);
    EXPECT_TRUE(same_holdings(target.holdings, w.holdings));
  }
}

}  // namespace
}  // namespace kvq::wallet
