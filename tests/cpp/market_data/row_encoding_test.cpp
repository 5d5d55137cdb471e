/*
 * Pins the exact bytes that market-data rows take as compact JSON, indented JSON and MessagePack,
 * and the looser forms they can be read from. The row types go through check_goldens, which
 * encodes edge-case rows in the three forms, compares them with fixtures and decodes the fixtures
 * back. Later tests build input by hand to cover wider number forms, missing fields and other time
 * offsets. Sample rows are shared between tests, and single records are cut from the fixtures by
 * byte count, so changing such a row means changing its fixture and the counts too.
 */
#include "kvq/market_data/rows/row_encoding.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "kvq/market_data/queries/blocks/block_info_row.hpp"
#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_row.hpp"
#include "kvq/market_data/queries/compound_v2_globals/globals_row.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_row.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_row.hpp"
#include "kvq/market_data/queries/token_info/token_info_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_position_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_row.hpp"
#include "kvq/serial/json.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

// Binary mode keeps MessagePack bytes unchanged on platforms that translate line ends. A file that
// cannot be opened yields an empty string and no error, so it shows up as a mismatch where the
// text is compared.
std::string golden(const std::string& name) {
  const char* root = std::getenv("KVQ_FIXTURES");
  std::ifstream in(std::string(root ? root : "") + "/market_data/rows/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

using testing::at;

// The fill goes in first and head then overwrites the front: addr({0, 0, 0x12}, 0xab) is 00 00 12
// followed by seventeen ab bytes. head may hold at most 20 values, the length of an address.
core::EthAddr addr(std::initializer_list<int> head, int fill) {
  core::EthAddr::Bytes b{};
  b.fill(static_cast<std::uint8_t>(fill));
  std::size_t i = 0;
  for (int x : head) b[i++] = static_cast<std::uint8_t>(x);
  return core::EthAddr(b);
}
// Leading zero bytes would be lost if an address were written as a number.
const core::EthAddr kZeroLeading = addr({0, 0, 0x12}, 0xab);
// Twenty different bytes, so a reversed or shifted address cannot match.
const core::EthAddr kPlain = addr({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 0);

// Keys are sorted on reading, so the mint arguments below are held as amount, recipient,
// tickLower, tickUpper, whatever order the test writes them in. The text must be valid JSON, as
// the result is dereferenced at once.
serial::Value json(std::string_view text) {
  serial::JsonReadOptions sorted;
  sorted.sort_objects = true;
  return *serial::read_json(text, sorted);
}

using testing::dec;

// A row list encoded in the three forms must equal the goldens that Python's json and
// msgpack packages wrote, and each golden must decode back to the same rows.
template <class Row>
void check_goldens(const std::string& name, const std::vector<Row>& rows) {
  // The append functions write one row without its surroundings, so the brackets, the commas and
  // the indent of a row's first line are added here. The depth 1 passed to append_indented_json
  // makes the row's other lines fit that indent.
  std::string compact = "[", pretty = "[", packed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    compact += i ? "," : "";
    ASSERT_TRUE(append_compact_json(rows[i], compact));
    pretty += i ? ",\n  " : "\n  ";
    ASSERT_TRUE(append_indented_json(rows[i], pretty, 1));
  }
  compact += "]";
  pretty += "\n]";
  EXPECT_EQ(compact, golden(name + ".json"));
  EXPECT_EQ(pretty, golden(name + ".pretty.json"));
  // The whole list is also packed by the general writer, a second route that must give the same
  // record bytes as append_msgpack.
  auto array =
      serial::write_msgpack(serial::write_value(rows, serial::WriteContext{serial::RecordForm::FieldArray, false}));
  ASSERT_TRUE(array);
  for (const Row& row : rows) ASSERT_TRUE(append_msgpack(row, packed));
  // The general writer puts an array header in front, one byte for up to 15 rows, so only the last
  // packed.size() bytes are compared: for two rows the array is 92 and then both records.
  EXPECT_EQ(array->substr(array->size() - packed.size()), packed);
  EXPECT_EQ(*array, golden(name + ".msgpack"));

  for (const std::string& file : {name + ".json", name + ".pretty.json"}) {
    auto back = serial::from_json<std::vector<Row>>(golden(file));
    ASSERT_TRUE(back) << file << ": " << back.error().text();
    EXPECT_EQ(*back, rows) << file;
  }
  auto back = serial::from_msgpack<std::vector<Row>>(golden(name + ".msgpack"));
  ASSERT_TRUE(back) << back.error().text();
  // Comparing doubles treats -0.0 as equal to 0.0 and NaN as unequal to itself. The sign of a zero
  // is therefore covered by the byte comparisons above, and a row with a NaN cannot go through
  // this function.
  EXPECT_EQ(*back, rows);
}

// The block numbers need different MessagePack widths: 0 is the single byte 00, 65535 is CD FF FF,
// 18000000 takes CE and four bytes, and the 64-bit maximum takes CF and eight.
TEST(RowEncoding, BlockInfo) {
  check_goldens<BlockInfo>("block_info", {{18000000, at("2023-08-26T00:00:00Z")},
                                          {0, at("1970-01-01T00:00:00.5Z")},
                                          {65535, at("2024-02-29T23:59:59.000001Z")},
                                          {~std::uint64_t{0}, at("2024-01-01T00:00:00.000000001Z")}});
}

// The quoted text mixes characters JSON must escape (quote, backslash, newline, tab, byte 01) with
// a two-byte UTF-8 letter; MessagePack stores the same bytes raw behind a length.
TEST(RowEncoding, TokenInfo) {
  check_goldens<TokenInfo>("token_info", {{kZeroLeading, std::nullopt, "USDC", 6, true},
                                          {kPlain, "Quote \" back\\slash \xc3\x9c\n\t\x01", std::nullopt, 255, false}});
}

TEST(RowEncoding, UniswapV3PoolCalls) {
  check_goldens<UniswapV3PoolCallsRowData>(
      "pool_calls",
      {{at("2021-05-05T21:42:11Z"), 12376729, 4294967295u, "mint", kPlain,
        json(
            R"({"tickUpper":887220,"recipient":"0x0102030405060708090a0b0c0d0e0f1011121314","amount":"100","tickLower":-887220})")},
       {at("2021-05-05T21:42:11.25Z"), 1, 0, "swap", kZeroLeading,
        json(R"({"zeroForOne":false,"nested":{"b":"x","a":[1,-2,1.5,null,true]}})")}});
}

TEST(RowEncoding, CompoundV2MarketCalls) {
  // An empty object is a value of its own and not null. In the last column, likewise, absent, 0
  // and 2^256 - 1, written ~U256(0), must stay three different results.
  const serial::Value empty = serial::Value::object();
  check_goldens<CompoundV2MarketCallsRowData>(
      "market_calls",
      {{"mint", at("2020-01-01T00:00:00Z"), 9193266, 3, kPlain, kZeroLeading, json(R"({"mintAmount":"5"})"),
        std::nullopt},
       {"repayBorrow", at("2020-01-01T00:00:01Z"), 9193267, 0, kZeroLeading, kPlain, empty, wideint::U256(255)},
       {"x", at("2020-01-01T00:00:02Z"), 2, 1, kPlain, kPlain, empty, wideint::U256(0)},
       {"y", at("2020-01-01T00:00:03Z"), 3, 2, kPlain, kPlain, empty, ~wideint::U256(0)}});
}

TEST(RowEncoding, CompoundV2Globals) {
  // 0.5 and 0.50 are equal numbers with different texts, so the fixtures pin whether the trailing
  // zero is kept. The last value has more digits than a double could carry.
  const auto d = [](const char* text) { return *BigDecimal::parse(text, serial::Secrets::none()); };
  check_goldens<CompoundV2GlobalsRowData>("compound_v2_globals",
                                          {{at("2020-05-06T07:08:09Z"), d("0.5"), d("0")},
                                           {at("2020-05-06T22:00:00.5Z"), d("0.50"), d("1.08")},
                                           {at("2021-01-01T00:00:00Z"), d("1E-7"), d("1.080000000000000000001")}});
}

// An absent symbol must still take its place as null in the MessagePack array, where a field is
// known only by its position.
TEST(RowEncoding, CompoundV2MarketList) {
  check_goldens<CompoundV2MarketListRowData>(
      "compound_v2_market_list",
      {{"cWETH", "WETH", kPlain, kZeroLeading}, {std::nullopt, std::nullopt, kZeroLeading, kPlain}});
}

// 10^18 is [1, [0xA7640000, 0x0DE0B6B3]]: 92 01 92 CE A7 64 00 00 CE 0D E0 B6 B3.
TEST(RowEncoding, CompoundV2BorrowIndex) {
  check_goldens<CompoundV2MarketBorrowIndex>(
      "compound_v2_borrow_index", {{at("2021-03-01T00:00:00Z"), 11955000, *BigInt::parse("1000000000000000000")},
                                   {at("2021-03-01T00:00:00.5Z"), 1, *BigInt::parse("-5")},
                                   {at("2021-03-01T00:00:00.000001Z"), ~std::uint64_t{0}, *BigInt::parse("-0")}});
}

TEST(RowEncoding, UniswapV3LiquidityPositions) {
  // Ticks -887272 and 887272 are the ends of the range Uniswap v3 allows. The first column sets
  // absent against 0, and the last one reaches 2147483647, the largest signed 32-bit value.
  const auto t0 = at("2021-05-04T00:00:00Z");
  check_goldens<UniswapV3PoolTokenidsRowData>(
      "liquidity_positions", {{std::nullopt, kZeroLeading, -887272, 887272, dec("123456789012345678901234567890"), t0,
                               at("2022-01-01T12:30:00.123Z"), 7},
                              {~std::uint64_t{0}, kPlain, 0, 60, dec("-0.0000001"), t0, t0, -1},
                              {0, kPlain, -1, 1, dec("0.00000015"), t0, t0, 0},
                              {1, kPlain, -1, 1, dec("0.000001"), t0, t0, 2147483647}});
}

TEST(RowEncoding, UniswapV3Slot0) {
  // BigUint lists its 32-bit digits from the lowest up: {0, 0, 1} is 2^64 and the empty list is
  // zero. Low zero digits carry weight, so they have to be written.
  const auto t0 = at("2021-05-04T00:00:00Z");
  // The largest square-root price a pool accepts, five 32-bit digits.
  check_goldens<UniswapV3PoolSlot0Data>(
      "slot0", {{t0, 12370000, -201000, BigUint{}},
                {t0, 1, 0, BigUint{{1}}},
                {t0, 2, 1, BigUint{{0, 0, 1}}},
                {t0, 3, 887272, BigUint{{0x63988d26u, 0x5d951d52u, 0x50648849u, 0xefd1fc6au, 0xfffd8963u}}}});
}

const UniswapV3PoolInfo kPoolInfo{
    addr({}, 0x11), addr({}, 0x22), "AAA", std::nullopt, 6, 18, at("2021-05-04T23:10:00Z"), 300, dec("0.05"), -10};

TEST(RowEncoding, UniswapV3PoolInfo) {
  check_goldens<UniswapV3PoolInfo>(
      "pool_info", {kPoolInfo,
                    {kZeroLeading, kPlain, "W\xc3\x89TH \"q\"", "USDC", 255, 0, at("2021-05-05T21:42:11.000001Z"),
                     ~std::uint64_t{0}, dec("0.3000000000000"), std::numeric_limits<std::int64_t>::min()}});
  // One record alone: the 82 bytes after the list's array header.
  std::string packed;
  ASSERT_TRUE(append_msgpack(kPoolInfo, packed));
  // The count is 1 for the array marker, 2 x 22 for the addresses, 4 for "AAA", 1 for the absent
  // symbol, 2 for the decimals, 21 for the time text, 3 for block 300, 5 for the text "0.05" and 1
  // for -10.
  EXPECT_EQ(packed.size(), 82u);
  EXPECT_EQ(packed, golden("pool_info.msgpack").substr(1, 82));
}

// 127 is the last number that fits in one byte (7F), 128 becomes CC 80, and 65536 is the first to
// need four bytes after its marker. The fractions have milli-, micro- and nanosecond precision,
// and in the year 2200 the seconds since 1970 no longer fit in 32 bits.
TEST(RowEncoding, UniswapV3PoolExchangeRate) {
  check_goldens<UniswapV3PoolExchangeRateRowData>(
      "exchange_rate", {{at("2024-01-01T00:00:00Z"), 100, 2.5},
                        {at("2024-01-01T00:00:00.250Z"), 127, 0.0005},
                        {at("2024-01-01T00:00:00.000250Z"), 128, -0.0},
                        {at("2024-01-01T00:00:00.000000250Z"), 65536, 2000.5},
                        {at("2200-01-01T00:00:00Z"), std::numeric_limits<std::uint64_t>::max(), 123456789.125}});
}

const UniswapV3TokenPairPoolsRowData kPairPool{
    kPlain, at("2021-05-05T21:42:11Z"), kZeroLeading, "USDC", 6,     kPlain, "WETH", 18,
    0.0005, at("2024-05-01T00:00:00Z"), 212345678.5,  0.0,    3000.0};

TEST(RowEncoding, UniswapV3TokenPairPools) {
  check_goldens<UniswapV3TokenPairPoolsRowData>(
      "pair_pools", {kPairPool,
                     {kZeroLeading, at("2021-05-04T23:10:00.5Z"), kPlain, std::nullopt, 255, kZeroLeading, std::nullopt,
                      0, 0.003, at("2024-05-01T00:00:00.000000001Z"), -0.0, 0.25, 123456789.125}});
  // Four-letter symbols and whole seconds: 157 bytes.
  std::string packed;
  ASSERT_TRUE(append_msgpack(kPairPool, packed));
  // The count is 1 for the array marker, 3 x 22 for the addresses, 2 x 21 for the times, 2 x 5 for
  // the symbols, 2 for the decimals and 4 x 9 for the floats.
  EXPECT_EQ(packed.size(), 157u);
  EXPECT_EQ(packed, golden("pair_pools.msgpack").substr(1, 157));
}

// The value kinds' other MessagePack forms in a pair-pool row (a map keyed by field
// position): addresses as text or 20 integers, text as UTF-8 bytes, any integer form
// for the decimals, any number form for the floats, any offset for the times.
TEST(RowEncoding, PairPoolValueKindsReadTheirOtherForms) {
  // MessagePack stores a double as CB and its eight bytes, highest first, so the shift runs from
  // 56 down to 0: 3000.0 is CB 40 A7 70 and five zero bytes.
  const auto f64 = [](double v) {
    std::string out = "\xCB";
    for (int shift = 56; shift >= 0; shift -= 8)
      out += static_cast<char>((std::bit_cast<std::uint64_t>(v) >> shift) & 0xFF);
    return out;
  };
  const auto bin20 = [](const core::EthAddr& a) {
    return std::string("\xC4\x14") + std::string(reinterpret_cast<const char*>(a.bytes().data()), 20);
  };
  // The length is part of the marker byte, which works for up to 31 bytes: a 20-character time
  // starts with B4. At 32 the marker would be C0, which means nil.
  const auto text = [](std::string_view t) {
    return std::string(1, static_cast<char>(0xA0 + t.size())) + std::string(t);
  };
  // An element's position here becomes its map key, so the order must be that of the fields. Left
  // unchanged, the list reads as kPairPool.
  const std::vector<std::string> stored{bin20(kPlain),
                                        text("2021-05-05T21:42:11Z"),
                                        bin20(kZeroLeading),
                                        text("USDC"),
                                        "\x06",
                                        bin20(kPlain),
                                        text("WETH"),
                                        "\x12",
                                        f64(0.0005),
                                        text("2024-05-01T00:00:00Z"),
                                        f64(212345678.5),
                                        f64(0.0),
                                        f64(3000.0)};
  // The row with field `index` given as `value` (none: left out).
  const auto read = [&](std::size_t index, const std::optional<std::string>& value) {
    std::string entries;
    std::size_t count = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const std::optional<std::string> v = i == index ? value : std::optional<std::string>(stored[i]);
      if (!v) continue;
      entries += static_cast<char>(i) + *v;
      ++count;
    }
    // The map marker holds the number of entries, 8D for all 13 fields and 8C with one left out,
    // so it is put in front once the loop has counted them.
    auto row = serial::from_msgpack<UniswapV3TokenPairPoolsRowData>(static_cast<char>(0x80 + count) + entries);
    return row ? *serial::to_json(*row) : "error: " + row.error().text();
  };
  const std::string plain_hex = "0102030405060708090a0b0c0d0e0f1011121314";
  std::string twenty_ints = "\xDC";
  // DC is followed by a two-byte length, here 20, because the one-byte array marker ends at 15
  // elements. The explicit 2 keeps the leading zero byte, which would otherwise end the string.
  twenty_ints += std::string("\x00\x14", 2);
  for (int i = 1; i <= 20; ++i) twenty_ints += static_cast<char>(i);
  const std::string expected = *serial::to_json(kPairPool);
  // D9 2A announces 42 characters, "0x" and 40 digits; D9 28 the 40 digits alone. The literals are
  // split because a hex escape swallows the hex digits after it. CD 00 06 and D0 06 are both 6 in
  // wider forms, CD 01 00 is 256 and too big for the field, and CA 3F 00 00 00 is 0.5 as a 32-bit
  // float. A missing symbol reads as null, but a missing fee tier is an error.
  const struct {
    std::size_t index;
    std::optional<std::string> value;
    std::string result;  // empty: the stored row
  } cases[] = {
      {0,
       "\xD9\x2A"
       "0x" +
           plain_hex,
       ""},
      {0,
       "\xD9\x28"
       "0102030405060708090A0B0C0D0E0F1011121314",
       ""},
      {0, twenty_ints, ""},
      {3,
       "\xC4\x04"
       "USDC",
       ""},
      {4, std::string("\xCD\x00\x06", 3), ""},
      {4, "\xD0\x06", ""},
      {4, std::string("\xCD\x01\x00", 3), "error: invalid value: integer `256`, expected u8"},
      {1, text("2021-05-05T23:42:11+02:00"), ""},
      {3, std::nullopt, R"("token0_symbol":null)"},
      {8, "\x03", R"("fee_tier":3.0)"},
      {8, std::string("\xCA\x3F\x00\x00\x00", 5), R"("fee_tier":0.5)"},
      {8, std::nullopt, "error: missing field `fee_tier`"},
  };
  for (const auto& c : cases) {
    const std::string got = read(c.index, c.value);
    if (c.result.empty())
      EXPECT_EQ(got, expected) << c.index;
    else if (c.result.starts_with("error: "))
      EXPECT_TRUE(got.starts_with(c.result)) << c.index << ": " << got;
    else
      EXPECT_NE(got.find(c.result), std::string::npos) << c.index << ": " << got;
  }
}

// How the stored forms of a pool row read: the block number saturates at 0, fields
// are found by name or position, and the first missing field is named in field order.
TEST(RowEncoding, PoolInfoReadsItsStoredForms) {
  // token1_symbol is left out and reads as null, and token1 has no "0x". 01:10 on 5 May at +02:00
  // is 23:10 UTC on 4 May. The extra key feeTier is ignored, and token0Decimals does not stand in
  // for token0_decimals. Errors quote a column of the whole text, so a change in the length of
  // this part moves the 243 and 238 below.
  const std::string row = R"("token0":"0x1111111111111111111111111111111111111111","token1":")" + std::string(40, '2') +
                          R"(","token0_symbol":"AAA","token0_decimals":6,"token1_decimals":18,)"
                          R"("created_at_timestamp":"2021-05-05T01:10:00+02:00",)";
  struct Case {
    std::string json;
    std::string result;  // the row's compact JSON, or the error
  } cases[] = {
      {"{" + row + R"("created_at_block":300,"fee_tier":"0.05","tick_spacing":-10,"feeTier":1})",
       R"({"token0":"0x1111111111111111111111111111111111111111","token1":"0x2222222222222222222222222222222222222222",)"
       R"("token0_symbol":"AAA","token1_symbol":null,"token0_decimals":6,"token1_decimals":18,)"
       R"("created_at_timestamp":"2021-05-04T23:10:00Z","created_at_block":300,"fee_tier":"0.05","tick_spacing":-10})"},
      {"{" + row + R"("created_at_block":-5,"fee_tier":3,"tick_spacing":0})", "block 0 fee 3"},
      {"{" + row + R"("created_at_block":18446744073709551615,"fee_tier":"0.30","tick_spacing":0})",
       "block 18446744073709551615 fee 0.30"},
      {"{" + row + R"("created_at_block":1.5,"fee_tier":"0.05","tick_spacing":0})",
       "invalid type: floating point `1.5`, expected integer with support for saturating semantics at line 1 column "
       "243"},
      {"{" + row + R"("tick_spacing":0})", "missing field `created_at_block` at line 1 column 238"},
      {R"({"token0":"0x1111111111111111111111111111111111111111","token1":"0x2222222222222222222222222222222222222222",)"
       R"("token0Decimals":6})",
       "missing field `token0_decimals` at line 1 column 128"},
      {R"(["0x1111111111111111111111111111111111111111","0x2222222222222222222222222222222222222222",null,null,6,18,)"
       R"("2021-05-04T23:10:00Z",300,"0.05"])",
       "invalid length 9, expected struct UniswapV3PoolInfo with 10 elements at line 1 column 140"},
  };
  for (const auto& c : cases) {
    auto info = serial::from_json<UniswapV3PoolInfo>(c.json);
    // A result that starts with a brace is compared as the whole row; the others look only at the
    // block and the fee.
    std::string got;
    if (!info)
      got = info.error().text();
    else if (c.result.starts_with("{"))
      got = *serial::to_json(*info);
    else
      got = "block " + std::to_string(info->created_at_block) + " fee " + info->fee_tier.to_string();
    EXPECT_EQ(got, c.result) << c.json;
  }
  // MessagePack: a map keyed by positions reads as the array form; nil is no row.
  auto positional = serial::from_msgpack<UniswapV3PoolInfo>(golden("pool_info.msgpack").substr(1, 82));
  ASSERT_TRUE(positional);
  EXPECT_EQ(*positional, kPoolInfo);
  auto none = serial::from_msgpack<std::optional<UniswapV3PoolInfo>>(std::string("\xc0", 1));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// Floats are written in their shortest text with a point or an exponent, NaN and the
// infinities as null; MessagePack keeps a NaN, JSON null reads back as NaN.
TEST(RowEncoding, PairPoolFloats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  UniswapV3TokenPairPoolsRowData row = kPairPool;
  row.fee_tier = 1e-7;
  row.total_value_locked_usd = nan;
  // JSON has no infinity, so it becomes the same null as the NaN and cannot be told from it when
  // read back.
  row.volume_usd = std::numeric_limits<double>::infinity();
  row.fees_usd = 3000;
  const auto text = *serial::to_json(row);
  EXPECT_NE(text.find(R"("fee_tier":1e-7,"evaluated_at")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("total_value_locked_usd":null,"volume_usd":null,"fees_usd":3000.0})"), std::string::npos)
      << text;
  auto from_json = serial::from_json<UniswapV3TokenPairPoolsRowData>(text);
  ASSERT_TRUE(from_json) << from_json.error().text();
  // NaN is unequal to itself, so isnan is needed here in place of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(from_json->total_value_locked_usd));
  std::string packed;
  ASSERT_TRUE(append_msgpack(row, packed));
  auto from_msgpack = serial::from_msgpack<UniswapV3TokenPairPoolsRowData>(packed);
  ASSERT_TRUE(from_msgpack);
  EXPECT_TRUE(std::isnan(from_msgpack->total_value_locked_usd));
  EXPECT_EQ(from_msgpack->fee_tier, 1e-7);
}

// Up to five zeros after the point are written out, so 0.00000123 stays plain, while 0.0000001 has
// six and becomes 1E-7. On the large side up to 15 zeros are appended: 12e15 is written in full,
// but 123e16 keeps its digits and becomes 123e+16. A zero loses its sign and scale.
TEST(BigDecimal, TextFollowsTheExponentThresholds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0", "0"},
      {"-0.00", "0"},
      {"0E-12", "0"},
      {"1.500", "1.500"},
      {"0.000001", "0.000001"},
      {"0.0000001", "1E-7"},
      {"-12.5e-9", "-1.25E-8"},
      {"1e15", "1000000000000000"},
      {"1e16", "1e+16"},
      {"7e20", "7e+20"},
      {"1.23e-10", "1.23E-10"},
      {"12e15", "12000000000000000"},
      {"123e16", "123e+16"},
      {"0.00000123", "0.00000123"},
      {"1.50", "1.50"},
      {"007", "7"},
  };
  for (const auto& c : cases) {
    auto d = BigDecimal::parse(c.in, serial::Secrets::none());
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->to_string(), c.out) << c.in;
  }
  // Text that merely begins with a number, such as "1x" or "1e", is refused as a whole and not
  // read as 1.
  for (const char* bad : {"", "-", ".", "1.2.3", "1e", "1e+", "abc", "1x"})
    EXPECT_FALSE(BigDecimal::parse(bad, serial::Secrets::none())) << bad;
}

// The byte vectors the MessagePack forms are specified with.
TEST(RowEncoding, SpecifiedMessagePackVectors) {
  const auto packed = [](const auto& row) {
    std::string out;
    EXPECT_TRUE(append_msgpack(row, out));
    return out;
  };
  const auto bytes = [](std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out += static_cast<char>(b);
    return out;
  };
  core::EthAddr::Bytes ones{};
  ones.fill(1);
  EXPECT_EQ(packed(TokenInfo{core::EthAddr(ones), std::nullopt, "WETH", 18, true}),
            bytes({0x95, 0xC4, 0x14}) + std::string(20, '\x01') + bytes({0xC0, 0xA4, 'W', 'E', 'T', 'H', 0x12, 0xC3}));
  const std::string slot0 =
      packed(UniswapV3PoolSlot0Data{at("2021-05-04T00:00:00Z"), 12345678, -887272, BigUint{{0, 0, 0, 1}}});
  // The last 15 bytes are three groups of five: CE and 12345678, D2 and -887272 in two's
  // complement, then 94 and the digits 0, 0, 0, 1 of 2^96, lowest first and without a sign.
  EXPECT_EQ(slot0.substr(slot0.size() - 15),
            bytes({0xCE, 0x00, 0xBC, 0x61, 0x4E, 0xD2, 0xFF, 0xF2, 0x76, 0x18, 0x94, 0x00, 0x00, 0x00, 0x01}));
  const auto index = [&](const char* text) {
    const std::string row = packed(CompoundV2MarketBorrowIndex{at("2021-03-01T00:00:00Z"), 0, *BigInt::parse(text)});
    return row.substr(23);  // after the array marker, the 21-byte time text and block 0
  };
  // 92 opens the pair of sign and digits, 01 is plus, and the second 92 opens two digits:
  // 0x0DE0B6B3 x 2^32 + 0xA7640000 is 10^18. Below, FF is the sign -1, and zero has sign 0 with no
  // digits.
  EXPECT_EQ(index("1000000000000000000"),
            bytes({0x92, 0x01, 0x92, 0xCE, 0xA7, 0x64, 0x00, 0x00, 0xCE, 0x0D, 0xE0, 0xB6, 0xB3}));
  EXPECT_EQ(index("-5"), bytes({0x92, 0xFF, 0x91, 0x05}));
  EXPECT_EQ(index("0"), bytes({0x92, 0x00, 0x90}));
  // Sign and digits can contradict each other on input: plus without digits, or sign 0 with the
  // digit 5. Both read as plain zero, while a sign of 2 or a lone sign is an error.
  for (const auto& [payload, read] : std::vector<std::pair<std::string, std::string>>{
           {bytes({0x92, 0x01, 0x90}), "[0,[]]"},
           {bytes({0x92, 0x00, 0x91, 0x05}), "[0,[]]"},
           {bytes({0x92, 0x02, 0x91, 0x01}), "invalid value: integer `2`, expected a sign of -1, 0, or 1"},
           {bytes({0x91, 0x01}), "invalid length 1, expected a tuple of size 2"}}) {
    auto got = serial::from_msgpack<BigInt>(payload);
    EXPECT_EQ(got ? *serial::to_json(*got) : got.error().text(), read);
  }
}

}  // namespace
}  // namespace kvq::market_data
