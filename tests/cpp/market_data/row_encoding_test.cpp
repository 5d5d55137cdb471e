#include "kvq/market_data/row_encoding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "kvq/market_data/queries/blocks/block_info_row.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_row.hpp"
#include "kvq/market_data/queries/token_info/token_info_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_position_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_row.hpp"
#include "kvq/serial/json.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

std::string golden(const std::string& name) {
  const char* root = std::getenv("KVQ_FIXTURES");
  std::ifstream in(std::string(root ? root : "") + "/market_data/rows/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

using testing::at;

core::EthAddr addr(std::initializer_list<int> head, int fill) {
  core::EthAddr::Bytes b{};
  b.fill(static_cast<std::uint8_t>(fill));
  std::size_t i = 0;
  for (int x : head) b[i++] = static_cast<std::uint8_t>(x);
  return core::EthAddr(b);
}
const core::EthAddr kZeroLeading = addr({0, 0, 0x12}, 0xab);
const core::EthAddr kPlain = addr({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 0);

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
  auto array =
      serial::write_msgpack(serial::write_value(rows, serial::WriteContext{serial::RecordForm::FieldArray, false}));
  ASSERT_TRUE(array);
  for (const Row& row : rows) ASSERT_TRUE(append_msgpack(row, packed));
  EXPECT_EQ(array->substr(array->size() - packed.size()), packed);
  EXPECT_EQ(*array, golden(name + ".msgpack"));

  for (const std::string& file : {name + ".json", name + ".pretty.json"}) {
    auto back = serial::from_json<std::vector<Row>>(golden(file));
    ASSERT_TRUE(back) << file << ": " << back.error().text();
    EXPECT_EQ(*back, rows) << file;
  }
  auto back = serial::from_msgpack<std::vector<Row>>(golden(name + ".msgpack"));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, rows);
}

TEST(RowEncoding, BlockInfo) {
  check_goldens<BlockInfo>("block_info", {{18000000, at("2023-08-26T00:00:00Z")},
                                          {0, at("1970-01-01T00:00:00.5Z")},
                                          {65535, at("2024-02-29T23:59:59.000001Z")},
                                          {~std::uint64_t{0}, at("2024-01-01T00:00:00.000000001Z")}});
}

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
  const serial::Value empty = serial::Value::object();
  check_goldens<CompoundV2MarketCallsRowData>(
      "market_calls",
      {{"mint", at("2020-01-01T00:00:00Z"), 9193266, 3, kPlain, kZeroLeading, json(R"({"mintAmount":"5"})"),
        std::nullopt},
       {"repayBorrow", at("2020-01-01T00:00:01Z"), 9193267, 0, kZeroLeading, kPlain, empty, wideint::U256(255)},
       {"x", at("2020-01-01T00:00:02Z"), 2, 1, kPlain, kPlain, empty, wideint::U256(0)},
       {"y", at("2020-01-01T00:00:03Z"), 3, 2, kPlain, kPlain, empty, ~wideint::U256(0)}});
}

TEST(RowEncoding, UniswapV3LiquidityPositions) {
  const auto t0 = at("2021-05-04T00:00:00Z");
  check_goldens<UniswapV3PoolTokenidsRowData>(
      "liquidity_positions", {{std::nullopt, kZeroLeading, -887272, 887272, dec("123456789012345678901234567890"), t0,
                               at("2022-01-01T12:30:00.123Z"), 7},
                              {~std::uint64_t{0}, kPlain, 0, 60, dec("-0.0000001"), t0, t0, -1},
                              {0, kPlain, -1, 1, dec("0.00000015"), t0, t0, 0},
                              {1, kPlain, -1, 1, dec("0.000001"), t0, t0, 2147483647}});
}

TEST(RowEncoding, UniswapV3Slot0) {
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
  EXPECT_EQ(packed.size(), 82u);
  EXPECT_EQ(packed, golden("pool_info.msgpack").substr(1, 82));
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
  EXPECT_EQ(packed.size(), 157u);
  EXPECT_EQ(packed, golden("pair_pools.msgpack").substr(1, 157));
}

// How the stored forms of a pool row read: the block number saturates at 0, fields
// are found by name or position, and the first missing field is named in field order.
TEST(RowEncoding, PoolInfoReadsItsStoredForms) {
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
  row.volume_usd = std::numeric_limits<double>::infinity();
  row.fees_usd = 3000;
  const auto text = *serial::to_json(row);
  EXPECT_NE(text.find(R"("fee_tier":1e-7,"evaluated_at")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("total_value_locked_usd":null,"volume_usd":null,"fees_usd":3000.0})"), std::string::npos)
      << text;
  auto from_json = serial::from_json<UniswapV3TokenPairPoolsRowData>(text);
  ASSERT_TRUE(from_json) << from_json.error().text();
  EXPECT_TRUE(std::isnan(from_json->total_value_locked_usd));
  std::string packed;
  ASSERT_TRUE(append_msgpack(row, packed));
  auto from_msgpack = serial::from_msgpack<UniswapV3TokenPairPoolsRowData>(packed);
  ASSERT_TRUE(from_msgpack);
  EXPECT_TRUE(std::isnan(from_msgpack->total_value_locked_usd));
  EXPECT_EQ(from_msgpack->fee_tier, 1e-7);
}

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
    auto d = BigDecimal::parse(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->to_string(), c.out) << c.in;
  }
  for (const char* bad : {"", "-", ".", "1.2.3", "1e", "1e+", "abc", "1x"}) EXPECT_FALSE(BigDecimal::parse(bad)) << bad;
}

}  // namespace
}  // namespace kvq::market_data
