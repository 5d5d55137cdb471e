/*
 * Checks the address book from name to wallet: a name yields an address, the address is stored
 * under the agent's name and is also the key of its wallet. Further tests look wallets up by
 * agent, and change a book through views whose recorders feed a log, then revert that log and
 * compare the book with what it was. The last test pins the debug text field by field. Views and
 * recorders refer to the book and the log, so those are declared first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "kvq/revertible/revertible_log.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/wallet/holding_entry.hpp"
#include "wallet/log_capture.hpp"
#include "wallet/wallet_fixtures.hpp"

namespace kvq::sim {
namespace {

using wallet::testing::alice_wallet;
using wallet::testing::dec;
using wallet::testing::ident;
using wallet::testing::sym;

TEST(AddressFromName, KnownVectors) {
  // The name is a std::string because one case holds 32 zero bytes, which a C string would end at
  // the first.
  const struct {
    std::string name;
    const char* address;
  } cases[] = {
      {"abc", "0xb1b100b143eb343a52d0d74c24762b261479c5cd"},
      {"", "0x613d918ceb77c7e6a058323d439fe7ffd3127d79"},                     // the SplitMix64 fallback
      {std::string(32, '\0'), "0x613d918ceb77c7e6a058323d439fe7ffd3127d79"},  // all-zero seed bytes too
  };
  for (const auto& c : cases) EXPECT_EQ(address_from_name(c.name).to_string(), c.address);
}

TEST(AddressFromName, OnlyTheFirst32BytesCount) {
  const std::string prefix(32, 'a');
  EXPECT_EQ(address_from_name(prefix + "x"), address_from_name(prefix + "yz"));
  // Here the prefix is 31 bytes long, so x and y are byte 32 and still change the address.
  EXPECT_NE(address_from_name(prefix.substr(1) + "x"), address_from_name(prefix.substr(1) + "y"));
  // A multi-byte character cut at byte 32 still counts with its first byte.
  const std::string cut = std::string(31, 'a') + "\xc3\xa9";
  // Byte 32 is c3 in both names and the differing bytes a9 and a8 are cut off. In the next check
  // byte 32 itself differs, c3 against c4.
  EXPECT_EQ(address_from_name(cut), address_from_name(std::string(31, 'a') + "\xc3\xa8"));
  EXPECT_NE(address_from_name(cut), address_from_name(std::string(31, 'a') + "\xc4\xa9"));
}

TEST(CreateWallet, StoresUnderTheDerivedAddressAndLogs) {
  auto& logs = kvq::testing::LogCapture::get();
  logs.take();
  AddressBook book;
  auto address = create_wallet(book, ident("abc"), alice_wallet());
  ASSERT_TRUE(address);
  EXPECT_EQ(*address, address_from_name("abc"));
  EXPECT_EQ(*book.agent_addrs.find(ident("abc")), *address);
  // The log line carries the mixed-case checksummed form, not the lower-case text that to_string
  // gives.
  EXPECT_TRUE(logs.saw(" INFO simulator::address_book: create wallet: agent:abc address:" + address->checksummed()));
  EXPECT_NE(address->checksummed(), address->to_string());  // mixed case

  // The same name again: same address, the second wallet replaces the first.
  auto again = create_wallet(book, ident("abc"), alice_wallet("1"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *address);
  EXPECT_EQ(book.wallets.size(), 1u);
  // The argument of alice_wallet sets the USDC balance, so a balance of 1 shows that the second
  // wallet is the one stored.
  EXPECT_EQ(book.wallets.find(*address)->get_balance_of(sym("USDC")), dec("1"));
}

// The suffixes begin at byte 33, so both names shorten to the same 32 bytes. The same name again
// replaces its wallet, but a different name with that address is refused, as accepting it would
// overwrite another agent's wallet.
TEST(CreateWallet, RefusesNamesThatDeriveTheSameAddress) {
  const std::string prefix(32, 'a');
  AddressBook book;
  ASSERT_TRUE(create_wallet(book, ident(prefix + "_first"), alice_wallet("1")));
  auto second = create_wallet(book, ident(prefix + "_second"), alice_wallet("2"));
  ASSERT_FALSE(second);
  // The message names the agent already in the book first, then the one refused.
  EXPECT_EQ(second.error().to_string(), "Agents " + prefix + "_first and " + prefix +
                                            "_second derive the same address " + address_from_name(prefix).to_string());
  EXPECT_EQ(book.agent_addrs.size(), 1u);
  EXPECT_EQ(book.wallets.begin()->second.get_balance_of(sym("USDC")), dec("1"));  // first wallet kept
}

// Agents are found at the place given as a hint when they stand there, and by their
// names anywhere else; the wallet is the one under the agent's address, wherever the
// wallets keep it.
TEST(AgentWallet, FoundByNameWhateverTheHint) {
  AddressBook book;
  ASSERT_TRUE(create_wallet(book, ident("alice"), alice_wallet("1")));
  ASSERT_TRUE(create_wallet(book, ident("bob"), alice_wallet("2")));
  book.agent_addrs.insert_or_assign(ident("carol"), address_from_name("carol"));  // no wallet
  // erin's wallet comes first, her name last: names and wallets out of step
  book.wallets.insert_at(0, address_from_name("erin"), alice_wallet("5"));
  // The agents now stand as alice, bob, carol, erin, but the wallets as erin, alice, bob. Using
  // the hint as an index into the wallets would give alice's wallet for bob at 1, and for erin at
  // 3 would run past the end.
  book.agent_addrs.insert_or_assign(ident("erin"), address_from_name("erin"));
  // The hints include a right one, one pointing at another agent and one past the end. carol has
  // an address but no wallet and zoe is unknown; both must give a null pointer.
  const struct {
    std::string_view agent;
    std::size_t hint;
    std::optional<std::string_view> usdc;  // none: no wallet found
  } cases[] = {
      {"alice", 0, "1"},          {"bob", 1, "2"},          {"bob", 0, "2"}, {"bob", 99, "2"}, {"erin", 3, "5"},
      {"carol", 2, std::nullopt}, {"zoe", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const wallet::Wallet* found = agent_wallet(book, c.agent, c.hint);
    ASSERT_EQ(found != nullptr, c.usdc.has_value()) << c.agent << " at " << c.hint;
    if (found != nullptr) {
      EXPECT_EQ(found->get_balance_of(sym("USDC")), dec(*c.usdc)) << c.agent << " at " << c.hint;
    }
  }
}

TEST(AddressBookLog, AFailedRequestLeavesTheBookUntouched) {
  AddressBook book;
  const auto alice = *create_wallet(book, ident("alice"), alice_wallet());
  const auto bob = *create_wallet(book, ident("bob"), alice_wallet("7"));
  revertible::RevertibleLog<revertible::change_t<AddressBook>> log;
  // Changes to either wallet and to the agent map made through this view all go to the one log.
  AddressBookView view(book, log.recorder());
  wallet::collect_to_wallet(*wallet_mut(view, alice), sym("DAI"), dec("3"), "UniswapV3 collect wallet");
  wallet::set_value(*wallet_mut(view, bob), sym("USDC"), dec("0"));
  view.field<&AddressBook::agent_addrs>().insert(ident("carol"), address_from_name("carol"));
  // Asking for a wallet that the book lacks gives an empty result and does not create one.
  EXPECT_FALSE(wallet_mut(view, address_from_name("nobody")));
  EXPECT_EQ(log.size(), 4u);

  // The log is given up as an rvalue, so it is not to be used again. It undoes its changes on the
  // book itself, not through the view.
  std::move(log).revert(book);
  // DAI was new to alice's wallet, so undoing removes the entry instead of leaving a zero balance.
  EXPECT_FALSE(book.wallets.find(alice)->holdings.contains(sym("DAI")));
  EXPECT_EQ(book.wallets.find(bob)->get_balance_of(sym("USDC")), dec("7"));
  EXPECT_FALSE(book.agent_addrs.contains(ident("carol")));
}

// A wallet changed through a view with a recorder of its own, one pointer held in place
// (so the log is handed makers of the records), and one held aside (handed records made):
// each change lands in the book's log under its wallet's address, and undoing the log
// gives back the book as it was.
struct WalletOwner {
  // The view is held by pointer, so it must outlive every recorder that uses this owner.
  const AddressBookView* book;
  core::EthAddr address;
};
// Keeps just a pointer to the owner, which therefore has to be a named object that outlives the
// recorder. Both overloads forward to record_wallet_change; the second passes the maker on without
// making the record here.
struct InPlaceRecorder {
  const WalletOwner* owner;
  void operator()(WalletChange&& change) const {
    record_wallet_change(*owner->book, owner->address, std::move(change));
  }
  void operator()(const revertible::ErasedMaker<WalletChange>& make) const {
    record_wallet_change(*owner->book, owner->address, make);
  }
};
// Holds its own copy of the owner and takes finished changes, so it can be built from a temporary
// owner, though the view behind it must still live.
struct AsideRecorder {
  WalletOwner owner;
  void operator()(WalletChange&& change) const { record_wallet_change(*owner.book, owner.address, std::move(change)); }
};

TEST(AddressBookLog, AWalletsChangeRecordedForItsAddressIsUndoneInThatWallet) {
  AddressBook book;
  const auto alice = *create_wallet(book, ident("alice"), alice_wallet());
  const auto bob = *create_wallet(book, ident("bob"), alice_wallet("7"));
  // The debug text serves as a snapshot: it covers both maps and the fields of each wallet, so one
  // comparison at the end finds a leftover of any change.
  const std::string before = debug_string(book);
  revertible::RevertibleLog<revertible::change_t<AddressBook>> log;
  const AddressBookView view(book, log.recorder());

  const WalletOwner bobs{&view, bob};
  // This view works on the wallet inside the book, so writes land there directly and the
  // recorder's task is to tell the book's log whose wallet changed.
  const wallet::WalletView bob_view(*book.wallets.find(bob), InPlaceRecorder{&bobs});
  wallet::collect_to_wallet(bob_view, sym("DAI"), dec("3"), "UniswapV3 collect wallet");
  // As a pool settles: both holdings written at once, by one record.
  const wallet::TokenSymbol usdc = sym("USDC");
  const wallet::TokenSymbol weth = sym("WETH");
  wallet::HoldingEntry bob_usdc(bob_view, usdc);
  wallet::HoldingEntry bob_weth(bob_view, weth);
  bob_usdc.set(dec("0"));
  bob_weth.set(dec("1"));
  bob_usdc.commit_with(bob_weth);
  const wallet::WalletView alice_view(*book.wallets.find(alice), AsideRecorder{{&view, alice}});
  wallet::set_value(alice_view, sym("USDC"), dec("1"));
  // Checked before the undo, since a book that was not changed at all would pass the final
  // comparison as well.
  EXPECT_EQ(book.wallets.find(bob)->get_balance_of(sym("USDC")), dec("0"));
  EXPECT_EQ(book.wallets.find(alice)->get_balance_of(sym("USDC")), dec("1"));

  std::move(log).revert(book);
  EXPECT_EQ(debug_string(book), before);
}

}  // namespace
}  // namespace kvq::sim

#include "kvq/wallet/wallet_debug.hpp"

namespace kvq::sim {
namespace {

TEST(AddressBookDebug, NamesEveryFieldInOrder) {
  AddressBook book;
  EXPECT_EQ(debug_string(book), "AddressBook { agent_addrs: {}, wallets: {} }");
  // The members are set by position: holdings, token metadata, ERC-721 tokens, agent name, token
  // id mapping, user metadata.
  wallet::Wallet w{{}, {}, {}, ident("abc"), {}, {}};
  w.holdings.insert_or_assign(sym("USDC"), dec("1.50"));
  w.tokens_metadata.insert_or_assign(sym("USDC"), wallet::testing::metadata("USDC", 6));
  w.mint_erc721(wallet::testing::position("7", "P", -60, 120, 5));
  // This call is needed for its effect: it leaves the entry ("7", "P") with "7_#1" in
  // mapping_token_ids, which the text below expects.
  ASSERT_TRUE(w.get_next_token_id("7", "P"));
  w.user_metadata_store.insert_or_assign("k", {128, 1});
  ASSERT_TRUE(create_wallet(book, ident("abc"), w));
  // The decimal keeps its trailing zero, 1.50, and the stored bytes print as a list of numbers.
  EXPECT_EQ(debug_string(book),
            "AddressBook { agent_addrs: {Identifier(\"abc\"): EthAddr(0xb1b100b143eb343a52d0d74c24762b261479c5cd)}, "
            "wallets: {EthAddr(0xb1b100b143eb343a52d0d74c24762b261479c5cd): Wallet { holdings: {TokenSymbol(\"USDC\"): "
            "TypedDecimal { inner: Normal(1.50), _marker: PhantomData<Unscaled> }}, tokens_metadata: "
            "{TokenSymbol(\"USDC\"): TokenMetadata { name: ArcStr(\"USDC coin\"), symbol: TokenSymbol(\"USDC\"), "
            "decimals: 6 }}, erc721_tokens: [LPTokenUniv3 { token_id: \"7\", tick_lower: -60, tick_upper: 120, "
            "liquidity: 5, pool_name: \"P\", fee_growth_inside_0_last_x128: 0.0, fee_growth_inside_1_last_x128: 0.0, "
            "tokens_owed_0: 0, tokens_owed_1: 0 }], agent_name: Identifier(\"abc\"), mapping_token_ids: "
            "{(\"7\", \"P\"): [\"7_#1\"]}, user_metadata_store: {\"k\": [128, 1]} }} }");
}

}  // namespace
}  // namespace kvq::sim
