/*
 * Checks a wallet's balances from creation to valuation: conversion to smallest units, readings,
 * transfers, the balance check and its log lines, recorded changes that roll back, and the total
 * value at given prices. Holdings are kept in smallest units and scaled by the decimals in the
 * token's metadata, so many cases turn on an amount or metadata that is absent. An absent amount
 * is a NaN decimal, which is not the same as having no entry. The tests that read log lines share
 * the one capture of the process and empty it before they look.
 */
#include <gtest/gtest.h>

#include <map>

#include "kvq/revertible/revertible_log.hpp"
#include "kvq/wallet/wallet.hpp"
#include "wallet/log_capture.hpp"
#include "wallet/wallet_fixtures.hpp"

namespace kvq::wallet {
namespace {

using namespace testing;

TEST(Wallet, CreateConvertsToRawUnitsAndDropsTokensWithoutMetadata) {
  Holdings amounts;
  amounts.insert_or_assign(sym("USDC"), dec("1500.5"));
  amounts.insert_or_assign(sym("XYZ"), dec("3"));
  amounts.insert_or_assign(sym("WETH"), Decimal::nan());
  amounts.insert_or_assign(sym("HUGE"), dec("1"));
  TokensMetadata metadata;
  metadata.insert_or_assign(sym("USDC"), testing::metadata("USDC", 6));
  metadata.insert_or_assign(sym("WETH"), testing::metadata("WETH", 18));
  metadata.insert_or_assign(sym("HUGE"), testing::metadata("HUGE", 29));

  Wallet w = Wallet::create(amounts, metadata, {position("1", "P")}, ident("alice"));
  // HUGE keeps its place although its amount cannot be converted; only XYZ, which has no metadata
  // to scale by, is left out.
  EXPECT_EQ(w.get_list_tokens(), (std::vector<TokenSymbol>{sym("USDC"), sym("WETH"), sym("HUGE")}));
  // With 6 decimals, 1500.5 whole tokens are 1500.5 * 10^6 = 1500500000 smallest units.
  EXPECT_EQ(w.get_balance_of(sym("USDC")), dec("1500500000"));
  EXPECT_TRUE(w.get_balance_of(sym("WETH")).is_nan());
  EXPECT_TRUE(w.get_balance_of(sym("HUGE")).is_nan());  // 10^29 does not fit
  EXPECT_EQ(w.erc721_tokens.size(), 1u);
  EXPECT_TRUE(w.mapping_token_ids.empty());
  EXPECT_TRUE(w.user_metadata_store.empty());
}

TEST(Wallet, ReadingsInRawAndTokenUnits) {
  Wallet w = alice_wallet("1500000", "NaN");
  w.holdings.insert_or_assign(sym("BARE"), dec("7"));  // no metadata
  EXPECT_EQ(w.get_balance_of(sym("USDC")), dec("1500000"));
  // A token never held reads as 0, unlike a held token with an absent amount, which reads as NaN.
  EXPECT_EQ(w.get_balance_of(sym("DAI")), dec("0"));
  EXPECT_DOUBLE_EQ(w.balance_of_float(sym("USDC")), 1.5);
  EXPECT_TRUE(std::isnan(w.balance_of_float(sym("WETH"))));
  // Without metadata there are no decimals to scale by, so the reading is 0 even though 7 units
  // are held.
  EXPECT_EQ(w.balance_of_float(sym("BARE")), 0.0);
  EXPECT_EQ(w.float_representation(dec("2.5"), sym("USDC")), 2.5);  // already in whole tokens
  EXPECT_EQ(w.float_representation(dec("2.5"), sym("BARE")), 0.0);
  EXPECT_EQ(w.drop_token(sym("USDC")), dec("1500000"));
  // The first drop gave back the amount and removed the entry, so the second has nothing to
  // return.
  EXPECT_FALSE(w.drop_token(sym("USDC")));
  EXPECT_TRUE(w.tokens_metadata.contains(sym("USDC")));  // metadata stays
}

TEST(Wallet, TransfersWithAbsentZeroAndNegativeAmounts) {
  enum Op { From, To };
  // A null pointer means the wallet has no USDC entry, while "NaN" means it has one whose amount
  // is absent.
  const char* kNone = nullptr;
  // The top of the decimal's range: one more does not fit, which both the deposit of 1 and the
  // withdrawal of -1 run into.
  const char* kMax = "79228162514264337593543950335";  // 2^96 - 1
  const struct {
    const char* name;
    const char* before;  // USDC entry, nullptr for none
    Op op;
    const char* amount;
    bool fails;
    const char* after;
  } cases[] = {
      {"no entry, withdraw 1", kNone, From, "1", true, kNone},
      {"no entry, withdraw 0", kNone, From, "0", false, kNone},
      {"no entry, deposit 0", kNone, To, "0", false, "0"},
      {"withdraw the whole balance", "5", From, "5", false, "0"},
      {"withdraw more than held", "5", From, "6", true, "5"},
      {"absent holding is never enough", "NaN", From, "100", true, "NaN"},
      {"absent amount is refused", "5", From, "NaN", true, "5"},
      {"absent amount without entry", kNone, From, "NaN", true, kNone},
      {"negative withdrawal adds", "5", From, "-3", false, "8"},
      {"negative withdrawal without entry", kNone, From, "-3", false, kNone},
      {"negative withdrawal past the decimal range", kMax, From, "-1", true, kMax},
      {"deposit", "5", To, "2", false, "7"},
      {"deposit past the decimal range", kMax, To, "1", true, kMax},
      {"deposit of an absent amount", kNone, To, "NaN", true, kNone},
      {"deposit into an absent holding", "NaN", To, "1", true, "NaN"},
  };
  // Without an entry, a deposit of 0 creates one holding 0, while a withdrawal of 0 or of -3
  // succeeds and creates none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wallet w = alice_wallet();
    // The fixture comes with a USDC entry, so it is removed first and a case without a starting
    // amount really has none.
    w.holdings.remove(sym("USDC"));
    if (c.before) w.holdings.insert_or_assign(sym("USDC"), dec(c.before));
    auto result = c.op == From ? w.transfer_from(sym("USDC"), dec(c.amount), std::nullopt)
                               : w.transfer_to(sym("USDC"), dec(c.amount), std::nullopt);
    EXPECT_EQ(!result, c.fails);
    const Decimal* after = w.holdings.find(sym("USDC"));
    // Whether an entry exists is compared before its amount, so a refused transfer that left a
    // zero entry behind would show up here.
    ASSERT_EQ(after != nullptr, c.after != nullptr);
    if (after) {
      // identical accepts two absent amounts and asks for the same digits, not just the same
      // value.
      EXPECT_TRUE(after->identical(dec(c.after))) << after->to_string();
    }
  }
}

TEST(Wallet, AmountPastTheDecimalRangeIsAnErrorThatChangesNothing) {
  Wallet w = alice_wallet("79228162514264337593543950335");
  auto failed = w.transfer_to(sym("USDC"), dec("1"), "mint");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Failed to convert value");
  EXPECT_EQ(w.get_balance_of(sym("USDC")), dec("79228162514264337593543950335"));
  // Holding exactly the amount asked for is enough, and the failed deposit has not touched it.
  EXPECT_TRUE(w.has_enough_balance(dec("79228162514264337593543950335"), sym("USDC"), std::nullopt));
}

TEST(Wallet, InsufficientBalanceReportsTokenUnits) {
  Wallet w = alice_wallet("250000");
  auto failed = w.transfer_from(sym("USDC"), dec("1500000"), "swap");
  ASSERT_FALSE(failed);
  // Both figures are scaled by 6 decimals: 1500000 / 10^6 = 1.5 required and 250000 / 10^6 = 0.25
  // available.
  EXPECT_EQ(failed.error().to_string(),
            "Insufficient balance: 1.5 USDC required, 0.25 available for agent alice action Some(\"swap\")");
  w.holdings.insert_or_assign(sym("BARE"), dec("1"));
  // BARE has no metadata, so both figures read 0 although 5 units are asked for and 1 is held.
  EXPECT_EQ(w.transfer_from(sym("BARE"), dec("5"), std::nullopt).error().to_string(),
            "Insufficient balance: 0 BARE required, 0 available for agent alice action None");
}

TEST(Wallet, BalanceCheckWarnsWhenShort) {
  auto& logs = kvq::testing::LogCapture::get();
  Wallet w = alice_wallet("250000", "NaN");
  // Tests that ran earlier in the same process may have logged, so the capture is emptied before
  // the first check.
  logs.take();
  EXPECT_TRUE(w.has_enough_balance(dec("250000"), sym("USDC"), std::nullopt));
  EXPECT_TRUE(logs.take().empty());
  // An unknown balance or amount is never enough.
  EXPECT_FALSE(w.has_enough_balance(dec("1"), sym("WETH"), std::nullopt));
  // saw looks for part of a line, so digits in front of the 1 would match as well; one smallest
  // unit of WETH is 10^-18 whole tokens.
  EXPECT_TRUE(logs.saw("1 WETH required, NaN available for agent alice"));
  EXPECT_FALSE(w.has_enough_balance(Decimal::nan(), sym("USDC"), std::nullopt));
  // Drops what the check above logged, so that the count below covers the DAI check alone.
  logs.take();
  EXPECT_FALSE(w.has_enough_balance(dec("1"), sym("DAI"), "swap"));
  auto lines = logs.take();
  // With an action given, the check writes two lines: the shortage first, then the action.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("simulator::wallet: Warning: Insufficient balance - 0 DAI required, 0 available for "
                          "agent alice"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("Action: swap"), std::string::npos);
  EXPECT_FALSE(w.has_enough_balance(dec("1500000"), sym("USDC"), std::nullopt));
  EXPECT_TRUE(logs.saw("1.5 USDC required, 0.25 available for agent alice"));
}

TEST(Wallet, TransferMessagesShowUnscaledAmounts) {
  auto& logs = kvq::testing::LogCapture::get();
  Wallet w = alice_wallet();
  logs.take();
  ASSERT_TRUE(w.transfer_to(sym("USDC"), dec("1500000"), std::nullopt));
  EXPECT_TRUE(logs.saw("Transfer 1500000(unscaled) of USDC to wallet if the token exist for No reason provided"));
  ASSERT_TRUE(w.transfer_from(sym("USDC"), dec("500000"), "fee"));
  EXPECT_TRUE(logs.saw("Transfer 500000(unscaled) of USDC from wallet. for fee"));
  ASSERT_TRUE(w.transfer_from(sym("USDC"), dec("0"), "fee"));
  // saw emptied the capture before this transfer, so an empty result shows that moving zero logs
  // nothing, even with a reason given.
  EXPECT_TRUE(logs.take().empty());
}

// A wallet changed through its view during a failing transaction is restored exactly.
TEST(Wallet, RecordedCreditsAndOverwritesRollBack) {
  const struct {
    const char* name;
    std::function<void(const WalletView&)> change;
  } cases[] = {
      {"collect into a token never held",
       [](const WalletView& w) { collect_to_wallet(w, sym("DAI"), dec("10"), "UniswapV3 collect wallet"); }},
      {"collect into an existing holding",
       [](const WalletView& w) { collect_to_wallet(w, sym("USDC"), dec("10"), {}); }},
      {"collect an absent amount", [](const WalletView& w) { collect_to_wallet(w, sym("USDC"), Decimal::nan(), {}); }},
      {"overwrite an absent holding", [](const WalletView& w) { set_value(w, sym("WETH"), dec("3")); }},
      {"overwrite then collect into a new token",
       [](const WalletView& w) {
         // NEW is first created and then credited, so undoing the credit alone would leave an
         // entry the wallet never had; USDT adds a second new entry after it.
         set_value(w, sym("USDC"), dec("1"));
         set_value(w, sym("NEW"), dec("4"));
         collect_to_wallet(w, sym("NEW"), dec("1"), {});
         collect_to_wallet(w, sym("USDT"), dec("1"), {});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wallet w = alice_wallet("5000000", "NaN");
    const Wallet before = w;
    revertible::RevertibleLog<revertible::change_t<Wallet>> log;
    // The changes reach w at once through the view, while the log gathers the records that undo
    // them.
    c.change(WalletView(w, log.recorder()));
    // Makes sure the change did something; otherwise the comparison after the revert would pass
    // with nothing undone.
    EXPECT_FALSE(same_holdings(w.holdings, before.holdings));
    std::move(log).revert(w);
    EXPECT_TRUE(same_holdings(w.holdings, before.holdings));
  }
}

TEST(Wallet, RecordedCreditsStayOnSuccess) {
  Wallet w = alice_wallet();
  {
    revertible::RevertibleLog<revertible::change_t<Wallet>> log;
    // Each call makes a view of its own, but both record into the same log. Only the first has to
    // create the entry, which is why two credits give three records.
    collect_to_wallet(WalletView(w, log.recorder()), sym("DAI"), dec("10"), {});
    collect_to_wallet(WalletView(w, log.recorder()), sym("DAI"), dec("5"), {});
    EXPECT_EQ(log.size(), 3u);  // placeholder insert, then two credits
  }
  // The log went out of scope without a revert, and that leaves the changes in place: 10 + 5 = 15.
  EXPECT_EQ(w.get_balance_of(sym("DAI")), dec("15"));
}

TEST(Wallet, HoldingsValue) {
  Wallet w = alice_wallet("1500000", "2000000000000000000");
  Prices spot;
  spot.prices = {{"USDC", dec("1")}, {"WETH", dec("2000.5")}};
  // USDC gives 1500000 / 10^6 * 1 = 1.5 and WETH gives 2 * 2000.5 = 4001; with the 10 passed in,
  // the total is 4012.5.
  EXPECT_EQ(*w.holdings_value(dec("10"), spot), dec("4012.5"));

  w.holdings.insert_or_assign(sym("BARE"), dec("1"));  // no metadata, no price: ignored
  EXPECT_EQ(*w.holdings_value(dec("0"), spot), dec("4002.5"));

  spot.prices["BARE"] = dec("3");  // priced but without metadata: the valuation fails
  EXPECT_EQ(w.holdings_value(dec("0"), spot).error(),
            "Token BARE metadata not initialized in agent alice wallet [cf issue #555]");

  spot.prices.erase("BARE");
  spot.prices["USDC"] = Decimal::nan();
  // An absent price makes the whole total absent, rather than leaving that token out of the sum.
  EXPECT_TRUE(w.holdings_value(dec("0"), spot)->is_nan());
  // The price is put back so that the absent WETH amount is the only cause of the next NaN.
  spot.prices["USDC"] = dec("1");
  w.holdings.insert_or_assign(sym("WETH"), Decimal::nan());
  EXPECT_TRUE(w.holdings_value(dec("0"), spot)->is_nan());
}

// Metadata is looked for first at the holding's place, and found wherever it is when
// the wallet keeps it in another order, or not at all.
TEST(Wallet, ValuesFindEachTokensMetadataWhateverItsPlace) {
  for (const bool same_order : {true, false}) {
    SCOPED_TRACE(same_order ? "metadata in the holdings' order" : "metadata in another order");
    Wallet w = alice_wallet("1500000", "2000000000000000000");
    if (!same_order) {
      // Emptied first so that WETH goes in ahead of USDC; the metadata then has them at places 0
      // and 1, the reverse of the holdings.
      w.tokens_metadata = {};
      w.tokens_metadata.insert_or_assign(sym("WETH"), metadata("WETH", 18));
      w.tokens_metadata.insert_or_assign(sym("USDC"), metadata("USDC", 6));
    }
    Prices spot;
    spot.prices = {{"USDC", dec("1")}, {"WETH", dec("2000.5")}};
    EXPECT_EQ(*w.holdings_value(dec("0"), spot), dec("4002.5"));
    EXPECT_EQ(w.to_units(dec("1500000"), sym("USDC"), 0), 1.5);
    EXPECT_EQ(w.to_units(dec("2000000000000000000"), sym("WETH"), 1), 2.0);
    // Place 7 is past the end of the metadata, and the token is still found.
    EXPECT_EQ(w.to_units(dec("1500000"), sym("USDC"), 7), 1.5);
    // Place 0 holds another token's metadata, which must not be used for BARE; having none of its
    // own, it reads 0.
    EXPECT_EQ(w.to_units(dec("7"), sym("BARE"), 0), 0.0);
  }
}

// The lookup's decimal is used as given: digits no double holds are kept.
TEST(Wallet, HoldingsValueKeepsTheSpotsDigits) {
  Wallet w = alice_wallet("1500000", "0");
  Prices spot;
  spot.prices = {{"USDC", dec("1.0000000000000000000001")}};
  // The product 1.5 * 1.0000000000000000000001 needs 23 decimal places; a double keeps about 17
  // significant digits and would round it to 1.5.
  EXPECT_EQ(*w.holdings_value(dec("0"), spot), dec("1.50000000000000000000015"));
}

}  // namespace
}  // namespace kvq::wallet

#include "kvq/wallet/wallet_args.hpp"

namespace kvq::wallet {
namespace {

using namespace testing;

TEST(WalletFromTexts, ConvertsInOrderAndStopsAtTheFirstBadText) {
  using Amounts = revertible::InsertionMap<std::string, Decimal>;
  using Metadata = revertible::InsertionMap<std::string, TokenMetadataArgs>;
  // The key and the symbol inside the metadata are separate texts and both are checked; the first
  // two failures below spoil one each.
  const Metadata usdc{{"USDC", {"USD Coin", "USDC", 6}}};
  auto built = wallet_from_texts(Amounts{{"USDC", dec("1.5")}, {"XYZ", dec("1")}}, usdc, {}, "alice");
  ASSERT_TRUE(built);
  EXPECT_EQ(built->get_balance_of(sym("USDC")), dec("1500000"));
  // XYZ is a valid symbol without metadata, so it is dropped as in Wallet::create and does not
  // make the call fail.
  EXPECT_FALSE(built->holdings.contains(sym("XYZ")));
  EXPECT_EQ(built->tokens_metadata.find(sym("USDC"))->name.as_str(), "USD Coin");

  // The first three cases also carry bad texts further on, so the error reported shows the order
  // of conversion: metadata, then holdings, then the agent's name.
  const struct {
    Metadata metadata;
    Amounts holdings;
    const char* agent;
    const char* error;
  } failures[] = {
      {{{"A/B", {"n", "USDC", 6}}}, {{"C/D", dec("1")}}, "9", "TokenSymbol conversion error: A/B"},
      {{{"USDC", {"n", "E/F", 6}}}, {{"C/D", dec("1")}}, "9", "TokenSymbol conversion error: E/F"},
      {usdc, {{"C/D", dec("1")}}, "9", "TokenSymbol conversion error: C/D"},
      {usdc, {{"USDC", dec("1")}}, "9lives", "Identifier conversion error: 9lives"},
      // 10^23 whole tokens are 10^29 smallest units: an error, not an absent holding.
      {usdc,
       {{"USDC", dec("100000000000000000000000")}},
       "alice",
       "failed to convert decimal value: `100000000000000000000000 to decimal` due to `USDC in smallest units exceeds "
       "the decimal range`"},
  };
  for (const auto& f : failures) {
    auto failed = wallet_from_texts(f.holdings, f.metadata, {}, f.agent);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), f.error);
  }
}

}  // namespace
}  // namespace kvq::wallet
