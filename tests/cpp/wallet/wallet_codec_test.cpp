/*
 * Pins the MessagePack and JSON encodings of a wallet to exact bytes and text, then checks that
 * the readers take them back. Sample wallets are built in memory, encoded, and compared with
 * fixture files or handmade bytes; the reader tests go the other way, from handmade input to a
 * wallet or an exact error text. MessagePack records have two forms, a map keyed by field name and
 * an array in field order, so the same wallet is tried in both.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kvq/wallet/wallet_codec.hpp"
#include "wallet/wallet_fixtures.hpp"

namespace kvq::wallet {
namespace {

using namespace testing;
using serial::RecordForm;

// An unset variable is recorded as a failure but does not stop the test. A file that cannot be
// opened yields an empty string, so the caller's comparison with it fails too. Binary mode keeps
// the bytes unchanged.
std::string fixture(const std::string& name) {
  const char* root = std::getenv("KVQ_FIXTURES");
  if (root == nullptr) ADD_FAILURE() << "KVQ_FIXTURES is not set";
  std::ifstream in(std::string(root ? root : "") + "/wallet/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Takes int because values above 0x7f would be narrowing errors in a list of signed char. Zero
// bytes are kept.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// MessagePack text header + bytes (shorter than 32 bytes).
std::string str(std::string_view text) { return bytes({0xa0 + static_cast<int>(text.size())}) + std::string(text); }

// The wallet of the worked example: alice holding 1500 smallest units of USDC.
Wallet alice_example() {
  Wallet w{{}, {}, {}, ident("alice"), {}, {}};
  w.holdings.insert_or_assign(sym("USDC"), dec("1500"));
  w.tokens_metadata.insert_or_assign(sym("USDC"), TokenMetadata{core::ArcStr("USD Coin"), sym("USDC"), 6});
  return w;
}

// Everything a wallet can hold, including derived token ids.
Wallet rich_wallet() {
  Wallet w = alice_example();
  // The trailing zero matters: 1.50 must come back with its scale, not as 1.5.
  w.holdings.insert_or_assign(sym("WETH"), dec("1.50"));
  w.holdings.insert_or_assign(sym("DAI"), Decimal::nan());
  LPTokenUniv3 token = position("7", "pool_a", -887272, 100, BigInt(0));
  token.fee_growth_inside_0_last_x128 = 0.001234;
  token.fee_growth_inside_1_last_x128 = 1e16;
  // Numbers are written as 32-bit digits, least significant first: 2^64 - 1 fills two digits, and
  // 2^32 gives 0 then 1, which shows the digit order.
  token.tokens_owed_0 = (BigInt(1) << 64) - 1;
  token.tokens_owed_1 = BigInt(1) << 32;
  w.mint_erc721(token);
  w.mint_erc721(position("8", "pool_b"));
  // These calls also change the wallet: both ids end up in mapping_token_ids under the pair (7,
  // pool_a), where the JSON test looks for them. The suffix counts up, so the order is fixed.
  EXPECT_EQ(*w.get_next_token_id("7", "pool_a"), "7_#1");
  EXPECT_EQ(*w.get_next_token_id("7", "pool_a"), "7_#2");
  w.user_metadata_store.insert_or_assign("state", {0x80, 0x01});
  return w;
}

// Holdings go through same_holdings so that scale counts and NaN equals NaN. Failures are
// non-fatal, so one run reports each member that differs.
void expect_same_wallet(const Wallet& a, const Wallet& b) {
  EXPECT_TRUE(same_holdings(a.holdings, b.holdings));
  EXPECT_EQ(a.tokens_metadata, b.tokens_metadata);
  EXPECT_EQ(a.erc721_tokens, b.erc721_tokens);
  EXPECT_EQ(a.agent_name, b.agent_name);
  EXPECT_EQ(a.mapping_token_ids, b.mapping_token_ids);
  EXPECT_EQ(a.user_metadata_store, b.user_metadata_store);
}

TEST(WalletMsgpack, WorkedExampleByteForByte) {
  EXPECT_EQ(to_msgpack(alice_example(), RecordForm::FieldMap), fixture("alice_wallet.msgpack"));
  const std::string positional = to_msgpack(alice_example(), RecordForm::FieldArray);
  // From the left: an array of six, one holding whose value is the pair Unscaled and 1500, one
  // metadata entry of three parts ending in 6 decimals, no tokens, the agent name, two empty maps.
  // Field names do not appear.
  EXPECT_EQ(positional, bytes({0x96, 0x81}) + str("USDC") + bytes({0x92}) + str("Unscaled") + str("1500") +
                            bytes({0x81}) + str("USDC") + bytes({0x93}) + str("USD Coin") + str("USDC") +
                            bytes({0x06, 0x90}) + str("alice") + bytes({0x80, 0x80}));
}

TEST(WalletMsgpack, EmptyWallet) {
  Wallet empty{{}, {}, {}, ident("a"), {}, {}};
  EXPECT_EQ(to_msgpack(empty, RecordForm::FieldMap),
            bytes({0x86}) + str("holdings") + bytes({0x80}) + str("tokens_metadata") + bytes({0x80}) +
                str("erc721_tokens") + bytes({0x90}) + str("agent_name") + str("a") + str("mapping_token_ids") +
                bytes({0x80}) + str("user_metadata_store") + bytes({0x80}));
}

TEST(WalletMsgpack, PositionTokenValueForms) {
  LPTokenUniv3 token = position("7", "P", -887272, 100, BigInt(0));
  token.fee_growth_inside_0_last_x128 = 1.0;
  token.tokens_owed_0 = (BigInt(1) << 64) - 1;
  token.tokens_owed_1 = BigInt(1) << 32;
  // Nine values in field order. -887272 needs a 32-bit integer (0xd2, then fff27618), while 100
  // fits in the single byte 0x64. Liquidity 0 is an empty array, a float takes eight bytes after
  // 0xcb even when zero, and the amounts owed are digit arrays: ffffffff twice, then 0 and 1.
  EXPECT_EQ(to_msgpack(token, RecordForm::FieldArray),
            bytes({0x99}) + str("7") + bytes({0xd2, 0xff, 0xf2, 0x76, 0x18}) + bytes({0x64}) + bytes({0x90}) +
                str("P") + bytes({0xcb, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0}) + bytes({0xcb, 0, 0, 0, 0, 0, 0, 0, 0}) +
                bytes({0x92, 0xce, 0xff, 0xff, 0xff, 0xff, 0xce, 0xff, 0xff, 0xff, 0xff}) + bytes({0x92, 0x00, 0x01}));
  EXPECT_EQ(to_msgpack(token, RecordForm::FieldMap).substr(0, 10), bytes({0x89}) + str("token_id"));
}

TEST(WalletMsgpack, MapsKeyedByPairsAndByteStrings) {
  Wallet w{{}, {}, {}, ident("a"), {}, {}};
  w.mapping_token_ids.insert_or_assign({"7", "P"}, {"7_#1"});
  w.user_metadata_store.insert_or_assign("k", {0x80, 0x01});
  const std::string packed = to_msgpack(w, RecordForm::FieldArray);
  EXPECT_NE(packed.find(bytes({0x81, 0x92}) + str("7") + str("P") + bytes({0x91}) + str("7_#1")), std::string::npos);
  // Byte strings go out as an array of numbers, not as a bin: 0x80 needs the prefix 0xcc, 0x01
  // stands alone.
  EXPECT_NE(packed.find(bytes({0x81}) + str("k") + bytes({0x92, 0xcc, 0x80, 0x01})), std::string::npos);
}

TEST(WalletMsgpack, RoundTripsInBothForms) {
  const Wallet w = rich_wallet();
  for (auto form : {RecordForm::FieldMap, RecordForm::FieldArray}) {
    auto back = wallet_from_msgpack(to_msgpack(w, form));
    ASSERT_TRUE(back) << back.error().text();
    expect_same_wallet(*back, w);
    EXPECT_EQ(back->holdings.find(sym("WETH"))->to_string(), "1.50");  // the scale survives
  }
  const LPTokenUniv3& token = w.erc721_tokens[0];
  for (auto form : {RecordForm::FieldMap, RecordForm::FieldArray})
    EXPECT_EQ(*lp_token_from_msgpack(to_msgpack(token, form)), token);
}

// Reader cases, each a wallet in bytes and the error text it gives ("" for success).
TEST(WalletMsgpack, ReaderForms) {
  const std::string body = str("alice");
  // The first five fields in order, ending with an empty mapping_token_ids. Cases put their own
  // array header in front, so 0x95 gives a short record and 0x97 with two more values a long one.
  const std::string five = bytes({0x80, 0x80, 0x90}) + body + bytes({0x80});
  // The named fields are split around agent_name, so that a case can leave it out, repeat it or
  // put another key beside it.
  const std::string named_tail = str("mapping_token_ids") + bytes({0x80}) + str("user_metadata_store") + bytes({0x80});
  const std::string named_head =
      str("holdings") + bytes({0x80}) + str("tokens_metadata") + bytes({0x80}) + str("erc721_tokens") + bytes({0x90});
  // Map headers count the pairs that follow: the duplicate case has 0x87 for three fields,
  // agent_name twice and two more. Other inputs break on purpose: 0xa5 promises five bytes of text
  // but ali has three, and cd 01 2c is 300, too large for a u8.
  const struct {
    const char* name;
    std::string input;
    std::string error;
  } cases[] = {
      {"positional keys 0 to 5 and an unknown key 6",
       bytes({0x87, 0x00, 0x80, 0x01, 0x80, 0x02, 0x90, 0x03}) + body + bytes({0x04, 0x80, 0x05, 0x80, 0x06, 0xc0}),
       ""},
      {"an extra text key is skipped",
       bytes({0x87}) + named_head + str("agent_name") + body + str("x") + bytes({0x91, 0x01}) + named_tail, ""},
      {"missing agent_name", bytes({0x85}) + named_head + named_tail, "missing field `agent_name`"},
      {"duplicate field", bytes({0x87}) + named_head + str("agent_name") + body + str("agent_name") + body + named_tail,
       "duplicate field `agent_name`"},
      {"positional with 5 elements", bytes({0x95}) + five, "invalid length 5, expected struct Wallet with 6 elements"},
      {"positional with 7 elements", bytes({0x97}) + five + bytes({0x80, 0x80}),
       "array had incorrect length, expected 6"},
      {"an empty byte string", bytes({0xc4, 0x00}), "invalid length 0, expected struct Wallet with 6 elements"},
      {"a scaled holding",
       bytes({0x96, 0x81}) + str("USDC") + bytes({0x92}) + str("Scaled") + str("1") + bytes({0x80, 0x90}) + body +
           bytes({0x80, 0x80}),
       "expected Unscaled, found Scaled"},
      {"decimals out of range",
       bytes({0x96, 0x80, 0x81}) + str("USDC") + bytes({0x93}) + str("USD Coin") + str("USDC") +
           bytes({0xcd, 0x01, 0x2c, 0x90}) + body + bytes({0x80, 0x80}),
       "invalid value: integer `300`, expected u8"},
      {"an invalid agent name", bytes({0x96}) + bytes({0x80, 0x80, 0x90}) + str("9lives") + bytes({0x80, 0x80}),
       std::string(Identifier::create("9lives").error().to_string())},
      {"bytes end inside the agent name", bytes({0x96, 0x80, 0x80, 0x90, 0xa5}) + "ali",
       "IO error while reading data: unexpected end of file"},
      {"bytes end right after the agent_name key", bytes({0x86}) + named_head + str("agent_name"),
       "IO error while reading marker: failed to fill whole buffer"},
      {"trailing bytes are ignored", bytes({0x96}) + five + bytes({0x80, 0xc1, 0xc1}), ""},
      {"a byte string value from a bin",
       bytes({0x96}) + five.substr(0, five.size() - 1) + bytes({0x80, 0x81}) + str("k") +
           bytes({0xc4, 0x02, 0x80, 0x01}),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = wallet_from_msgpack(c.input);
    // The inputs that succeed all carry the name alice, which shows that the reader kept its place
    // among the fields.
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(read->agent_name.as_str(), "alice");
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().text(), c.error);
    }
  }
}

TEST(WalletMsgpack, ByteStringFromBinAndDigitArrays) {
  auto from_bin = wallet_from_msgpack(bytes({0x96, 0x80, 0x80, 0x90}) + str("a") + bytes({0x80, 0x81}) + str("k") +
                                      bytes({0xc4, 0x02, 0x80, 0x01}));
  ASSERT_TRUE(from_bin) << from_bin.error().text();
  EXPECT_EQ(*from_bin->user_metadata_store.find("k"), (std::vector<std::uint8_t>{0x80, 0x01}));

  // A positional token with the liquidity left open between head and tail. The tail gives the
  // second fee growth as the integer 0, which the float field must accept.
  const std::string head = bytes({0x99}) + str("7") + bytes({0x00, 0x01});
  const std::string tail = str("P") + bytes({0xcb, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}) + bytes({0x90, 0x90});
  auto token = lp_token_from_msgpack(head + bytes({0x93, 0x05, 0x00, 0x00}) + tail);
  ASSERT_TRUE(token) << token.error().text();
  EXPECT_EQ(token->liquidity, 5);
  EXPECT_EQ(token->fee_growth_inside_1_last_x128, 0.0);  // an integer reads as a float

  // 0xcf starts a 64-bit integer, here 2^32, one more than a digit can hold.
  auto bad = lp_token_from_msgpack(head + bytes({0x91, 0xcf, 0, 0, 0, 1, 0, 0, 0, 0}) + tail);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid value: integer `4294967296`, expected u32");
  auto not_digits = lp_token_from_msgpack(head + str("5") + tail);
  ASSERT_FALSE(not_digits);
  EXPECT_EQ(not_digits.error().text().substr(0, 14), "invalid type: ");
  EXPECT_NE(not_digits.error().text().find("expected a sequence of unsigned 32-bit numbers"), std::string::npos);
}

TEST(WalletJson, WorkedExampleAndRoundTrip) {
  EXPECT_EQ(to_json(alice_example()), fixture("alice_wallet.json"));
  const Wallet w = rich_wallet();
  const std::string json = to_json(w);
  // JSON object keys must be strings, so a map keyed by pairs is written as an array of key and
  // value pairs.
  EXPECT_NE(json.find(R"("mapping_token_ids":[[["7","pool_a"],["7_#1","7_#2"]]])"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("liquidity":[],)"), std::string::npos);
  EXPECT_NE(json.find(R"("tokens_owed_1":[0,1])"), std::string::npos);
  EXPECT_NE(json.find(R"("fee_growth_inside_0_last_x128":0.001234,"fee_growth_inside_1_last_x128":1e16)"),
            std::string::npos);
  EXPECT_NE(json.find(R"("DAI":{"type":"Unscaled","value":"NaN"})"), std::string::npos);
  auto back = wallet_from_json(json);
  ASSERT_TRUE(back) << back.error().text();
  expect_same_wallet(*back, w);
  EXPECT_EQ(to_json(*back), json);
}

// JSON writes a NaN fee growth as null; that null reads back as NaN, so a saved
// simulation always loads again.
TEST(WalletJson, NotANumberSurvivesAsNull) {
  Wallet w = alice_example();
  LPTokenUniv3 token = position("7", "P");
  token.fee_growth_inside_0_last_x128 = std::nan("");
  w.mint_erc721(token);
  const std::string json = to_json(w);
  EXPECT_NE(json.find(R"("fee_growth_inside_0_last_x128":null,"fee_growth_inside_1_last_x128":0.0)"),
            std::string::npos);
  auto back = wallet_from_json(json);
  ASSERT_TRUE(back) << back.error().text();
  // NaN is unequal to itself, so this value is tested with isnan and the wallet as a whole by its
  // text.
  EXPECT_TRUE(std::isnan(back->erc721_tokens[0].fee_growth_inside_0_last_x128));
  EXPECT_EQ(to_json(*back), json);
}

TEST(WalletJson, ReaderForms) {
  // Six values in field order, 18 characters long. With the opening bracket they fill columns 1 to
  // 19 and the comma takes 20, so a seventh element is reported at column 21.
  const std::string fields = R"({},{},[],"a",{},{})";
  // Expected errors include the column, so editing an input can move the number. The scaled
  // holding puts value ahead of type, which shows that the tag is recognised even when it comes
  // second.
  const struct {
    const char* name;
    std::string input;
    std::string error;
  } cases[] = {
      {"the array form", "[" + fields + "]", ""},
      {"an array with a seventh element", "[" + fields + ",1]", "trailing characters at line 1 column 21"},
      {"an unknown member is skipped",
       R"({"x":[1,{}],"holdings":{},"tokens_metadata":{},"erc721_tokens":[],"agent_name":"a","mapping_token_ids":{},"user_metadata_store":{}})",
       ""},
      {"a missing field",
       R"({"holdings":{},"tokens_metadata":{},"erc721_tokens":[],"agent_name":"a","mapping_token_ids":{}})",
       "missing field `user_metadata_store` at line 1 column 95"},
      {"a scaled holding", R"([{"USDC":{"value":"1","type":"Scaled"}},{},[],"a",{},{}])",
       "expected Unscaled, found Scaled at line 1 column 39"},  // given up past the holdings' closing brace
      {"a fee growth that is not a number", R"([{},{},[["7",0,1,[],"P","x",0.0,[],[]]],"a",{},{}])",
       "invalid type: string \"x\", expected f64 at line 1 column 27"},  // the string consumed first
      {"not a record", "5", "invalid type: integer `5`, expected struct Wallet at line 1 column 1"},
      {"a short position token", R"([{},{},[["7",0]],"a",{},{}])",
       "invalid length 2, expected struct LPTokenUniv3 with 9 elements at line 1 column 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = wallet_from_json(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(read->agent_name.as_str(), "a");
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace kvq::wallet
