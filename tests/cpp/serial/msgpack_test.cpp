// MessagePack: byte-exact writing of records shaped like the system's wallet
// records (golden bytes in tests/fixtures/serial), and the reader's own errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "format_helpers.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/msgpack.hpp"
#include "kvq/serial/nesting_limit.hpp"
#include "kvq/serial/record.hpp"
#include "toy_records.hpp"

namespace ks = kvq::serial;
using serial_test::hex;
using serial_test::unhex;

namespace {

// Stand-ins of the same shape as the wallet records, described in the class.
struct Amount {
  std::string type = "Unscaled";
  std::string value;
  friend bool operator==(const Amount&, const Amount&) = default;
  // Field order is part of the byte format: the positional form carries no names, so swapping two
  // entries here changes what is written. In the named form the strings are the keys.
  static constexpr auto serial() {
    return ks::record<Amount>("SerializedDecimal", ks::field("type", &Amount::type),
                              ks::field("value", &Amount::value));
  }
};

struct LpToken {
  std::string token_id;
  std::int32_t tick_lower = 0;
  std::int32_t tick_upper = 0;
  std::vector<std::uint32_t> liquidity;
  std::string pool_name;
  double fee0 = 0;
  double fee1 = 0;
  std::vector<std::uint32_t> owed0;
  std::vector<std::uint32_t> owed1;
  friend bool operator==(const LpToken&, const LpToken&) = default;
  static constexpr auto serial() {
    using namespace ks;
    // The wire names differ from the members' (`fee0` travels as `fee_growth_inside_0_last_x128`),
    // so a member can be renamed freely while its string has to stay as the golden bytes have it.
    return record<LpToken>("LPTokenUniv3", field("token_id", &LpToken::token_id),
                           field("tick_lower", &LpToken::tick_lower), field("tick_upper", &LpToken::tick_upper),
                           field("liquidity", &LpToken::liquidity), field("pool_name", &LpToken::pool_name),
                           field("fee_growth_inside_0_last_x128", &LpToken::fee0),
                           field("fee_growth_inside_1_last_x128", &LpToken::fee1),
                           field("tokens_owed_0", &LpToken::owed0), field("tokens_owed_1", &LpToken::owed1));
  }
};

struct Wallet {
  std::map<std::string, Amount> holdings;
  std::map<std::string, toy::Meta> tokens_metadata;
  std::vector<LpToken> erc721_tokens;
  std::string agent_name;
  // The pair as key is deliberate: it has no text form, which NonTextKeysSurviveJson relies on.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> mapping_token_ids;
  std::map<std::string, ks::ByteString> user_metadata_store;
  friend bool operator==(const Wallet&, const Wallet&) = default;
  static constexpr auto serial() {
    using namespace ks;
    // Six fields in this order. The reading tests below depend on both: integer key 3 means
    // `agent_name`, and the length errors speak of 6 elements.
    return record<Wallet>("Wallet", field("holdings", &Wallet::holdings),
                          field("tokens_metadata", &Wallet::tokens_metadata),
                          field("erc721_tokens", &Wallet::erc721_tokens), field("agent_name", &Wallet::agent_name),
                          field("mapping_token_ids", &Wallet::mapping_token_ids),
                          field("user_metadata_store", &Wallet::user_metadata_store));
  }
};

// Two tests compare against this wallet, one by its golden bytes and one by reading them back, so
// a change here needs new golden lines too.
Wallet alice() {
  Wallet w;
  w.holdings["USDC"] = {"Unscaled", "1500"};
  w.tokens_metadata["USDC"] = {"USD Coin", "USDC", 6};
  w.agent_name = "alice";
  return w;
}

// Fixes the pool name to "p", the first fee to 0.0 and the second owed list to empty; the
// arguments are what the golden tokens vary.
LpToken token(std::string id, std::int32_t lo, std::int32_t hi, std::vector<std::uint32_t> liquidity, double fee1,
              std::vector<std::uint32_t> owed0) {
  return {std::move(id), lo, hi, std::move(liquidity), "p", 0.0, fee1, std::move(owed0), {}};
}

// Reads whitespace-separated pairs of a name and its hex. A word starting with '#' drops the rest
// of its line. A file that does not open yields an empty map, not an error, so the caller has to
// check the size.
std::map<std::string, std::string> golden() {
  // Without the variable the path is relative, so the test then has to run from the directory that
  // holds tests/fixtures.
  const char* dir = std::getenv("KVQ_FIXTURES");
  std::ifstream in(std::string(dir ? dir : "tests/fixtures") + "/serial/msgpack_vectors.txt");
  std::map<std::string, std::string> out;
  for (std::string name, bytes; in >> name;) {
    if (name[0] == '#') {
      std::getline(in, bytes);
      continue;
    }
    in >> bytes;
    // A name that occurs twice keeps its last bytes and counts once, which the size check in
    // RecordsEncodeByteForByte would notice.
    out[name] = bytes;
  }
  return out;
}

// Compares as hex so that a mismatch prints readably. The result is dereferenced unchecked: use it
// for values that can be written.
template <class T>
std::string packed(const T& x, ks::RecordForm form) {
  return hex(*ks::to_msgpack(x, form));
}

TEST(Msgpack, RecordsEncodeByteForByte) {
  auto g = golden();
  // Stops the test here because `g[...]` would insert an empty string for an absent name. The ten
  // entries are the ten comparisons below; a new golden line needs a new comparison and a new
  // count.
  ASSERT_EQ(g.size(), 10u);
  using enum ks::RecordForm;
  EXPECT_EQ(packed(alice(), FieldMap), g["wallet_alice_named"]);
  EXPECT_EQ(packed(alice(), FieldArray), g["wallet_alice_positional"]);
  EXPECT_EQ(packed(toy::Meta{"Wrapped Ether", "WETH", 18}, FieldArray), g["meta_13_4_18_positional"]);
  // 200 is past 127, the largest integer MessagePack fits in the marker byte itself; 0 in the next
  // case still fits.
  EXPECT_EQ(packed(toy::Meta{"a", "b", 200}, FieldArray), g["meta_decimals_200_positional"]);
  EXPECT_EQ(packed(toy::Meta{"a", "b", 0}, FieldArray), g["meta_decimals_0_positional"]);
  // The extremes: -887272 is below the 16-bit range, 2147483647 is the largest i32 and 0xffffffff
  // the largest u32.
  EXPECT_EQ(packed(token("7", -887272, 2147483647, {0, 0, 1}, 1.5, {0xffffffff, 0xffffffff}), FieldArray),
            g["token_edges_positional"]);
  EXPECT_EQ(packed(token("1", -60, 60, {0, 1}, 0.0, {5}), FieldArray), g["token_small_ticks_positional"]);
  // A negative integer fits in the marker byte down to -32, so -33 and -32 lie on either side of
  // that boundary.
  EXPECT_EQ(packed(token("1", -33, -32, {}, 0.0, {}), FieldArray), g["token_ticks_33_32_positional"]);
  EXPECT_EQ(packed(token("1", 100, 100, {}, 0.0, {}), FieldMap), g["token_tick_100_named"]);
  Wallet w;
  w.agent_name = "bob";
  w.mapping_token_ids[{"1", "p"}] = {"x"};
  // 0x80 cannot start a UTF-8 character, so these bytes could not pass as text. This wallet also
  // goes through the round trip below, pair key included.
  w.user_metadata_store["k"] = ks::ByteString{{0x80, 0x01}};
  EXPECT_EQ(packed(w, FieldMap), g["wallet_store_and_mapping_named"]);

  // Every golden record reads back into what wrote it, in both forms.
  for (auto form : {FieldMap, FieldArray}) {
    // The reader is not told the form; it has to recognise a map or an array from the data.
    auto back = ks::from_msgpack<Wallet>(*ks::to_msgpack(w, form));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, w);
  }
}

TEST(Msgpack, WalletReadingRules) {
  // The 0xc1 appended below is a marker the reader refuses when it meets it, as a case further
  // down shows, so success means it stopped at the record's end.
  std::string named = unhex(golden()["wallet_alice_named"]);
  // Bytes after the record are ignored.
  auto w = ks::from_msgpack<Wallet>(named + std::string("\xc1\x00", 2));
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(*w, alice());
  // The byte string reads from a bin as well as from an array of numbers.
  auto v = ks::read_msgpack(unhex("81 a16b c4028001"));
  // 81 is a map of one entry, a16b the key "k" and c402 a bin of two bytes. This goes through a
  // held value instead of reading the type directly.
  auto store = ks::from_value<std::map<std::string, ks::ByteString>>(*v);
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_EQ(store->at("k").bytes, (std::vector<std::uint8_t>{0x80, 0x01}));

  // The hex reads marker by marker: 95 is an array of five, 80 an empty map, 90 an empty array,
  // a161 the text "a". In the early ends, a5616c promises five bytes of text and has two, while
  // de00 lacks the second byte of a map's count. The huge array reads its first element, 80, as
  // the holdings and ends at the second.
  const std::pair<std::string, std::string> errors[] = {
      // Positional wallets of 5 and 7 elements.
      {"95 80 80 90 a161 80", "invalid length 5, expected struct Wallet with 6 elements"},
      {"97 80 80 90 a161 80 80 80", "array had incorrect length, expected 6"},
      // A map without agent_name; integer keys select fields, 6 and above are skipped.
      {"85 00 80 01 80 02 90 04 80 05 80", "missing field `agent_name`"},
      {"87 00 80 01 80 02 90 03 a161 04 80 05 80 06 c3", "ok"},
      {"c3", "invalid type: boolean `true`, expected struct Wallet"},
      {"a161", "invalid type: string \"a\", expected struct Wallet"},
      {"82 00 80 00 80", "duplicate field `holdings`"},
      // Input that ends early, by where it ends.
      {"86 a8686f6c64696e6773 80 af746f6b656e735f6d65746164617461 80 ad6572633732315f746f6b656e73 90 "
       "aa6167656e745f6e616d65",
       "IO error while reading marker: failed to fill whole buffer"},
      {"86 a8686f6c64696e6773 80 af746f6b656e735f6d65746164617461 80 ad6572633732315f746f6b656e73 90 "
       "aa6167656e745f6e616d65 a5616c",
       "IO error while reading data: unexpected end of file"},
      {"86 a8686f6c64696e6773 de00", "IO error while reading data: failed to fill whole buffer"},
      {"", "IO error while reading marker: failed to fill whole buffer"},
      {"c1", "wrong msgpack marker Reserved"},
      {"86 a8686f6c64696e6773 c1", "wrong msgpack marker Reserved"},
      // A count far past the input is no reason to allocate for it.
      {"dd ffffffff 80", "IO error while reading marker: failed to fill whole buffer"},
  };
  for (const auto& [input, expected] : errors) {
    // Success becomes "ok" so that accepted and refused inputs share one table.
    auto r = ks::from_msgpack<Wallet>(unhex(input));
    EXPECT_EQ(r ? "ok" : r.error().text(), expected) << input;
  }
  // cd012c is a 16-bit integer, 0x012c = 300, which exceeds the 255 a u8 holds.
  auto meta = ks::from_msgpack<toy::Meta>(unhex("93 a161 a162 cd012c"));
  EXPECT_EQ(meta.error().text(), "invalid value: integer `300`, expected u8");
}

TEST(Msgpack, DepthBudgetIsTheJsonReadersSoWhatIsSavedReadsBack) {
  // Each 0x91 is an array of one element, so nested(2) is 91 91 00, or [[0]]. The zero byte is
  // built by count because a C string literal would end at it.
  auto nested = [](std::uint32_t levels) {
    return std::string(static_cast<std::size_t>(levels), '\x91') + std::string(1, '\x00');
  };
  // The deepest value either reader takes, saved in the other form, reads back.
  auto deepest = ks::read_msgpack(nested(ks::kNestingLimit - 1));
  ASSERT_TRUE(deepest) << deepest.error().text();
  // Compact style puts one bracket in each column, which the column in the JSON error below counts
  // on.
  auto as_json = ks::write_json(*deepest, ks::JsonStyle::Compact);
  ASSERT_TRUE(as_json);
  auto from_json = ks::read_json(*as_json);
  ASSERT_TRUE(from_json) << from_json.error().text();
  auto as_msgpack = ks::write_msgpack(*from_json);
  ASSERT_TRUE(as_msgpack);
  // Equal bytes, not just equal values: the trip through JSON changes neither the array markers
  // nor the zero.
  EXPECT_EQ(*as_msgpack, nested(ks::kNestingLimit - 1));
  // One level more is refused by both.
  EXPECT_EQ(ks::read_msgpack(nested(ks::kNestingLimit)).error().text(), "depth limit exceeded");
  const std::string deeper_json = "[" + *as_json + "]";
  // The added bracket makes the nesting one level too deep at column 128, so a new kNestingLimit
  // needs a new number here.
  EXPECT_EQ(ks::read_json(deeper_json).error().text(), "recursion limit exceeded at line 1 column 128");
  // Each 0x81 opens a map whose first key is the next map, so nesting in keys counts as well. The
  // depth error has to come before the input runs out.
  EXPECT_EQ(ks::read_msgpack(std::string(100000, '\x81')).error().text(), "depth limit exceeded");
}

// The input is an array of 256, written as a 16-bit integer (cd0100), and "abc" (a3616263).
TEST(Msgpack, ValuesKeepTheirMarker) {
  auto v = ks::read_msgpack(unhex("92 cd0100 a3616263"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->items()[0].marker, 0xcd);
  EXPECT_EQ(v->items()[1].marker, 0xa3);
  // A short string keeps its length in the marker's low five bits, 0xa3 & 0x1f = 3, so the name
  // can show it. Ext8 has its length in a later byte, and the name gives none.
  EXPECT_EQ(ks::msgpack_marker_name(0xa3), "FixStr(3)");
  EXPECT_EQ(ks::msgpack_marker_name(0xdc), "Array16");
  EXPECT_EQ(ks::msgpack_marker_name(0xd8), "FixExt16");
  EXPECT_EQ(ks::msgpack_marker_name(0xc7), "Ext8");
}

TEST(Msgpack, NonTextKeysSurviveJson) {
  // A JSON member name cannot hold a pair: the map travels as [key, value] pairs
  // and reads back into the same map; the empty map stays {}.
  Wallet w;
  w.agent_name = "bob";
  EXPECT_NE(ks::to_json(w)->find(R"("mapping_token_ids":{})"), std::string::npos);
  w.mapping_token_ids[{"1", "p"}] = {"x", "y"};
  std::string json = *ks::to_json(w);
  // From outside in: the map as a list, its one entry as a pair, then the key ["1","p"] and the
  // value ["x","y"].
  EXPECT_NE(json.find(R"("mapping_token_ids":[[["1","p"],["x","y"]]])"), std::string::npos) << json;
  auto back = ks::from_json<Wallet>(json);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, w);
}

}  // namespace
