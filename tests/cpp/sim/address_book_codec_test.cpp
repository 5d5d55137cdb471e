/*
 * Checks the JSON form of the address book: a map from agent names to addresses and a map from
 * addresses to wallets. Books are written, read back and compared as text, and a table feeds the
 * reader the spellings it accepts and the faults it reports. Addresses may come in as hex text in
 * either case or as an array of 20 bytes, but go out as lower-case hex with 0x.
 */
#include <gtest/gtest.h>

#include "kvq/serial/io.hpp"
#include "kvq/sim/address_book_codec.hpp"
#include "kvq/wallet/wallet_codec.hpp"
#include "wallet/wallet_fixtures.hpp"

namespace kvq::sim {
namespace {

using wallet::testing::alice_wallet;
using wallet::testing::ident;

// The address that create_wallet derives from the name abc.
const std::string kAbc = "0xb1b100b143eb343a52d0d74c24762b261479c5cd";
// The same address in upper case and without the prefix, used as reader input.
const std::string kAbcUpper = "B1B100B143EB343A52D0D74C24762B261479C5CD";
// This text serves both as input and as expected output, so its fields must stand in the order in
// which the writer puts them.
const std::string kEmptyWallet =
    R"({"holdings":{},"tokens_metadata":{},"erc721_tokens":[],"agent_name":"abc","mapping_token_ids":{},"user_metadata_store":{}})";

TEST(AddressBookJson, WritesAddressesInLowerCaseAndReadsBack) {
  AddressBook book;
  wallet::Wallet w = alice_wallet();
  w.agent_name = ident("abc");
  ASSERT_TRUE(create_wallet(book, ident("abc"), w));
  const std::string json = *serial::to_json(book);
  // The wallet's part comes from the wallet's own writer, so this comparison pins the book's
  // layout and address text and not the wallet format.
  EXPECT_EQ(json,
            R"({"agent_addrs":{"abc":")" + kAbc + R"("},"wallets":{")" + kAbc + R"(":)" + wallet::to_json(w) + "}}");
  auto back = serial::from_json<AddressBook>(json);
  ASSERT_TRUE(back) << back.error().text();
  // The round trip is compared as text, so a difference that the JSON does not show would pass
  // here.
  EXPECT_EQ(*serial::to_json(*back), json);
}

TEST(AddressBookJson, ReaderForms) {
  // The reader does not match the two maps against each other: a wallet without an agent and an
  // agent without a wallet both read. For a repeated agent the later address wins. Position
  // columns point at the end of the faulty value: "0xabc" fills columns 21 to 27, so the error
  // says 27. That text is too short as well, but its odd digit count is reported first. The bad
  // digit's position is counted after the 0x prefix.
  const struct {
    const char* name;
    std::string input;
    std::string written;  // the book written back, or the error text
    bool ok;
  } cases[] = {
      {"upper-case wallet key without 0x",
       R"({"agent_addrs":{},"wallets":{")" + kAbcUpper + R"(":)" + kEmptyWallet + "}}",
       R"({"agent_addrs":{},"wallets":{")" + kAbc + R"(":)" + kEmptyWallet + "}}", true},
      {"an address as 20 bytes and a repeated agent",
       R"({"wallets":{},"agent_addrs":{"a":"0x0000000000000000000000000000000000000001","a":[177,177,0,177,67,235,52,58,82,208,215,76,36,118,43,38,20,121,197,205]}})",
       R"({"agent_addrs":{"a":")" + kAbc + R"("},"wallets":{}})", true},
      {"the array form", R"([{"a":")" + kAbcUpper + R"("},{}])",
       R"({"agent_addrs":{"a":")" + kAbc + R"("},"wallets":{}})", true},
      {"empty maps", R"({"agent_addrs":{},"wallets":{}})", R"({"agent_addrs":{},"wallets":{}})", true},
      {"no wallets", R"({"agent_addrs":{}})", "missing field `wallets` at line 1 column 18", false},
      {"a short array", R"([{}])", "invalid length 1, expected struct AddressBook with 2 elements at line 1 column 4",
       false},
      {"an odd number of digits", R"({"agent_addrs":{"a":"0xabc"},"wallets":{}})",
       "odd number of digits at line 1 column 27", false},
      {"a wrong length", R"({"agent_addrs":{"a":"abcd"},"wallets":{}})", "invalid string length at line 1 column 26",
       false},
      {"a bad digit", R"({"agent_addrs":{"a":"0xg1b100b143eb343a52d0d74c24762b261479c5cd"},"wallets":{}})",
       "invalid character g at position 0 at line 1 column 64", false},
      {"19 bytes", R"({"agent_addrs":{"a":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19]},"wallets":{}})",
       "invalid length 19, expected exactly 20 bytes at line 1 column 69", false},
      {"21 bytes", R"({"agent_addrs":{"a":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21]},"wallets":{}})",
       "invalid length 21, expected exactly 20 bytes at line 1 column 75", false},
      {"a byte out of range", R"({"agent_addrs":{"a":[1,256]},"wallets":{}})",
       "invalid value: integer `256`, expected u8 at line 1 column 26", false},
      {"neither text nor an array", R"({"agent_addrs":{"a":7},"wallets":{}})",
       "invalid type: integer `7`, expected tuple struct EthAddr at line 1 column 21", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto book = serial::from_json<AddressBook>(c.input);
    if (c.ok) {
      // A failed ASSERT leaves the whole test, so the cases after it do not run; without it the
      // next line would dereference an error.
      ASSERT_TRUE(book) << book.error().text();
      EXPECT_EQ(*serial::to_json(*book), c.written);
    } else {
      ASSERT_FALSE(book);
      EXPECT_EQ(book.error().text(), c.written);
    }
  }
}

TEST(AddressBookJson, AgentNamesMustBeIdentifiers) {
  auto book = serial::from_json<AddressBook>(R"({"agent_addrs":{"9lives":")" + kAbc + R"("},"wallets":{}})");
  ASSERT_FALSE(book);
  // The expected part is taken from Identifier's own error and searched for within the text, so
  // the reader may add to it, for example a position.
  EXPECT_NE(book.error().text().find(core::Identifier::create("9lives").error().to_string()), std::string::npos)
      << book.error().text();
}

}  // namespace
}  // namespace kvq::sim
