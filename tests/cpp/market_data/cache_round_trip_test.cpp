// Every cached result type, written in each payload format, reads back equal: what
// the cache writes, it replays.
#include <gtest/gtest.h>

#include <tuple>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/serial/json.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using namespace cached;

using testing::at;
using testing::dec;
// Fills the whole address with one byte. A different byte for each address in a row makes swapped
// columns compare unequal.
core::EthAddr addr(std::uint8_t fill) {
  core::EthAddr::Bytes b{};
  b.fill(fill);
  return core::EthAddr(b);
}
// Parses with object members sorted, so `{"b":…,"a":…}` becomes a value with `a` first, whatever
// order the text has. The result is dereferenced unchecked, so the text must be valid JSON.
serial::Value json(std::string_view text) {
  serial::JsonReadOptions sorted;
  sorted.sort_objects = true;
  return *serial::read_json(text, sorted);
}
// Mixes text, a negative integer, a fraction, a null and nested containers, with the members of
// `nested` out of order on purpose of the sorting above.
serial::Value call_data() { return json(R"({"amount":"10","nested":{"b":[1,-2,3.5],"a":null},"recipient":"0x01"})"); }

// Nine fractional digits, so a format that kept just milliseconds or microseconds would fail the
// comparison.
const sim::UtcTime kT = at("2021-05-05T21:42:11.123456789Z");

// One value or more for each result type, held in a tuple because the types differ. The values sit
// at the edges: the largest 64-bit block number, 255 decimals, the smallest positive double
// 5e-324, a 256-bit integer with its top bit set, negative ticks, absent optionals and empty
// results. A new cached result type is covered only once it has an entry here.
auto results() {
  return std::tuple{
      TokenInfoResult{TokenInfo{addr(1), "Wrapped Ether", std::nullopt, 18, true}},
      AllTokenInfoResult{{addr(2), std::nullopt, "X", 0, false}, {addr(3), "n", "s", 255, true}},
      BlocksFromIntervalResult{{0, at("1970-01-01T00:00:00Z")}, {18446744073709551615u, kT}},
      UniswapV3PoolInfoResult{UniswapV3PoolInfo{addr(4), addr(5), "A", std::nullopt, 6, 18, kT, 18446744073709551615ULL,
                                                dec("0.003"), -60}},
      UniswapV3TokenPairPoolsResult{
          {addr(6), kT, addr(7), "A", 6, addr(8), std::nullopt, 18, 500.0, kT, 1e300, -0.0, 5e-324}},
      UniswapV3PoolSlot0DataResult{UniswapV3PoolSlot0Data{kT, 17, -887272, BigUint{{0xFFFFFFFFu, 1, 7}}}},
      UniswapV3PoolExchangeRateResult{std::vector<UniswapV3PoolExchangeRateRowData>{{kT, 1, 0.1}, {kT, 2, 3e-7}}},
      UniswapV3PoolExchangeRateResult{},
      UniswapV3PoolCallsResult{{kT, 12376729, 17, "mint", addr(9), call_data()}},
      UniswapV3PoolLiquidityPositionsResult{
          {std::nullopt, addr(10), -10, 10, dec("123456789012345678901234567890"), kT, kT, 3},
          {42u, addr(11), 0, 60, dec("0"), kT, kT, -1}},
      CompoundV2GlobalsResult{{kT, dec("0.5"), dec("1.08")}},
      CompoundV2MarketListResult{{"cETH", std::nullopt, addr(12), addr(13)}},
      CompoundV2MarketBorrowIndexResult{CompoundV2MarketBorrowIndex{kT, 9, BigInt{-1, BigUint{{5, 6}}}}},
      CompoundV2MarketBorrowIndexResult{CompoundV2MarketBorrowIndex{kT, 9, BigInt{0, BigUint{}}}},
      CompoundV2MarketCallsResult{{"borrow", kT, 1, 2, addr(14), addr(15), call_data(), wideint::U256(1) << 255},
                                  {"repayBorrow", kT, 1, 3, addr(14), addr(15), serial::Value::object(), std::nullopt}},
      // Call data a cache file gave that is no object.
      CompoundV2MarketCallsResult{
          {"a", kT, 1, 0, addr(14), addr(15), json(R"([1,{"b":"x","a":null},[]])"), wideint::U256(0)},
          {"b", kT, 1, 1, addr(14), addr(15), json("null"), std::nullopt},
          {"c", kT, 1, 2, addr(14), addr(15), json(R"("x")"), std::nullopt},
          {"d", kT, 1, 3, addr(14), addr(15), json("-1.5"), std::nullopt},
          {"e", kT, 1, 4, addr(14), addr(15), json("false"), std::nullopt},
          {"f", kT, 1, 5, addr(14), addr(15), json("7"), std::nullopt}},
      CompoundV2MarketSnapshotResult{CompoundV2MarketSnapshot{kT,
                                                              1,
                                                              2,
                                                              8,
                                                              dec("1"),
                                                              dec("2"),
                                                              dec("3"),
                                                              dec("4"),
                                                              dec("5"),
                                                              dec("6"),
                                                              dec("7"),
                                                              dec("8"),
                                                              dec("9"),
                                                              dec("10"),
                                                              dec("11"),
                                                              dec("0.5"),
                                                              dec("0.1"),
                                                              std::nullopt,
                                                              dec("1e-7"),
                                                              std::nullopt,
                                                              dec("2102400"),
                                                              dec("0.8"),
                                                              std::nullopt}},
      CompoundV2MarketSnapshotResult{},
  };
}

TEST(CacheRoundTrip, EveryResultTypeReadsBackInBothFormats) {
  testing::ScratchDir dir;
  int n = 0;
  // Unpacks the tuple so that `check` is instantiated for each value's own type, which the reader
  // needs as its template argument.
  std::apply(
      [&](const auto&... value) {
        // A failed `ASSERT_TRUE` returns from this lambda alone, so the remaining values are still
        // checked.
        const auto check = [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          for (auto format : {CacheFormat::JSON, CacheFormat::MessagePack}) {
            // The counter rises for each value and format, so no case reads or replaces another's
            // file: the first value uses `0` for JSON and `1` for MessagePack, the second `2` and
            // `3`.
            const std::string path = dir / std::to_string(n++);
            write_cache_file("c()", path, 0, v, format);
            auto back = read_cache_file<T>("c()", path);
            ASSERT_TRUE(back.has_value()) << path << ": " << back.error().to_string();
            // The raw file is printed on a mismatch, which shows whether the writer or the reader
            // lost the value.
            EXPECT_EQ(*back, v) << testing::read_file(path);
          }
        };
        (check(value), ...);
      },
      results());
}

TEST(CacheRoundTrip, BigIntegersHaveTheirArrayForms) {
  // A big integer is written as its sign and its 32-bit limbs, lowest limb first: `[-1,[5,6]]` is
  // -(5 + 6 × 2^32) = -25769803781.
  const CompoundV2MarketBorrowIndexResult row{
      CompoundV2MarketBorrowIndex{at("2024-01-01T00:00:00Z"), 9, BigInt{-1, BigUint{{5, 6}}}}};
  EXPECT_EQ(*serial::to_json(row),
            R"({"timestamp":"2024-01-01T00:00:00Z","block_number":9,"borrow_index":[-1,[5,6]]})");
  // A sign of 0 or a magnitude of zero is zero, whatever the other says; high zero
  // limbs are dropped.
  const struct {
    const char* json;
    const char* read;
  } cases[] = {
      {R"([0,[1]])", "[0,[]]"},
      {R"([1,[]])", "[0,[]]"},
      {R"([1,[5,0]])", "[1,[5]]"},
      {R"([2,[1]])", "invalid value: integer `2`, expected a sign of -1, 0, or 1 at line 1 column 70"},
      {R"([1])", "invalid length 1, expected a tuple of size 2 at line 1 column 71"},
      {R"([-1,"x"])", "invalid type: string \"x\", expected a sequence of unsigned 32-bit numbers at line 1 column 75"},
  };
  // The text before the value is 68 characters long, which fixes the columns in the errors. In
  // `[2,[1]]` the bracket is column 69 and the sign 70; in `[1]` the closing bracket is 71; in
  // `[-1,"x"]` the text ends at 75. Any change to the leading members shifts these numbers.
  for (const auto& c : cases) {
    auto got = decode_cache_payload<CompoundV2MarketBorrowIndexResult>(
        CacheFormat::JSON,
        std::string(R"({"timestamp":"2024-01-01T00:00:00Z","block_number":9,"borrow_index":)") + c.json + "}");
    // Puts a decoded value and an error into one string, so a single table can hold both outcomes.
    const std::string shown = got ? *serial::to_json((*got)->borrow_index) : got.error().to_string();
    EXPECT_EQ(shown, c.read) << c.json;
  }
}

// The snapshot is nil or an array of 23 elements (DC 00 17) in MessagePack, and read
// leniently from JSON: a negative block number as 0, decimals from numbers, the
// interest-rate model's members missing.
TEST(CacheRoundTrip, MarketSnapshotForms) {
  const auto d = [](const char* text) { return *BigDecimal::parse(text, serial::Secrets::none()); };
  // Members not set below stay zero or absent, so the unset decimals are written as the
  // one-character text "0".
  CompoundV2MarketSnapshot snapshot{};
  snapshot.timestamp = at("2021-03-04T05:06:07.250Z");
  snapshot.event_block_number = 127;
  snapshot.cash = d("1.50");
  snapshot.kink = d("0.8");
  const auto packed = encode_cache_payload(CompoundV2MarketSnapshotResult{snapshot}, CacheFormat::MessagePack);
  ASSERT_TRUE(packed);
  // After the three header bytes comes B8, a text of 24 bytes (A0 + 24), the length of
  // `2021-03-04T05:06:07.250Z`.
  EXPECT_EQ(packed->substr(0, 4), std::string("\xDC\x00\x17\xB8", 4));
  // Offset 28 is 3 header bytes, 1 length byte and 24 bytes of time. The block number 127 is the
  // largest that fits in a single byte, 7F, which keeps the following offsets simple; A1 then
  // opens a text of one byte.
  EXPECT_EQ(packed->substr(28, 4), std::string("\x7F\x00\x00\xA1", 4));  // block, index, decimals, "0"
  EXPECT_EQ(*encode_cache_payload(CompoundV2MarketSnapshotResult{}, CacheFormat::MessagePack), "\xC0");

  std::string members = R"("timestamp":"2021-03-04T06:06:07+01:00","event_block_number":-1,"event_index":7,)"
                        R"("underlying_decimals":18)";
  // Adds the twelve decimals that are not optional. With the four members above and `kink` below,
  // the object has 17 of the 23 members, and the six left out must not stop the read. `cash` alone
  // is a bare number; the others are text.
  for (const char* name :
       {"underlying_price_eth", "underlying_price_usd", "cash", "exchange_rate", "collateral_factor", "reserve_factor",
        "reserves", "total_supply", "borrow_rate", "total_borrow", "supply_rate", "utilization"})
    members += std::string(",\"") + name + "\":" + (std::string_view(name) == "cash" ? "5" : "\"0.50\"");
  auto read =
      decode_cache_payload<CompoundV2MarketSnapshotResult>(CacheFormat::JSON, "{" + members + R"(,"kink":1.5})");
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->event_block_number, 0u);
  // The offset is applied: 06:06:07 at +01:00 is 05:06:07 in UTC.
  EXPECT_EQ((*read)->timestamp, at("2021-03-04T05:06:07Z"));
  EXPECT_EQ((*read)->cash.to_string(), "5");
  // Text keeps its trailing zero, so "0.50" does not turn into "0.5".
  EXPECT_EQ((*read)->utilization.to_string(), "0.50");
  EXPECT_EQ((*read)->kink->to_string(), "1.5");
  EXPECT_FALSE((*read)->multiplier.has_value());
  // Member names are matched exactly: `exchangeRate` does not stand for `exchange_rate`, and the
  // error names the first required member, `timestamp`.
  auto camel = decode_cache_payload<CompoundV2MarketSnapshotResult>(CacheFormat::JSON, R"({"exchangeRate":"1"})");
  ASSERT_FALSE(camel);
  EXPECT_EQ(camel.error().to_string().find("missing field `timestamp`") == std::string::npos, false)
      << camel.error().to_string();
}

// A snapshot decimal read from a number is the number's exact value: a float at its
// double's exact value, in JSON and in MessagePack (32 and 64 bits); zero, from any
// text, reads as 0 with scale 0.
TEST(CacheRoundTrip, MarketSnapshotDecimalsReadExactly) {
  CompoundV2MarketSnapshot snapshot{};
  snapshot.timestamp = at("2021-03-04T05:06:07Z");
  // "9" is a marker: the other decimals are "0", so the value to replace can be recognised in both
  // payloads.
  snapshot.cash = *BigDecimal::parse("9", serial::Secrets::none());
  const std::string packed = *encode_cache_payload(CompoundV2MarketSnapshotResult{snapshot}, CacheFormat::MessagePack);
  const std::string json = *encode_cache_payload(CompoundV2MarketSnapshotResult{snapshot}, CacheFormat::JSON);
  const std::size_t cash_at = 3 + 21 + 3 + 2 + 2;  // array header, time text, three integers, two prices "0"
  // Proves the computed offset, 31, before anything is spliced in there. If the member order or
  // the time's length changes, the test stops here rather than overwriting another member.
  ASSERT_EQ(packed.substr(cash_at, 2), "\xA1\x39");
  // The space after the colon comes from the pretty style in which the JSON payload is written.
  const std::string cash_json = R"("cash": "9")";
  ASSERT_NE(json.find(cash_json), std::string::npos);
  // Text keeps its own scale, so "1.50" has scale 2, while the number 1.5 is exact in binary and
  // has scale 1. The number 0.1 is not exact, so its double expands to 55 decimal places and its
  // 32-bit float to 27. The last MessagePack case is a double of negative zero, which reads as
  // plain 0.
  const struct {
    CacheFormat format;
    std::string cash;  // the member's value as JSON text, or its MessagePack bytes
    const char* read;  // text / scale
  } cases[] = {
      {CacheFormat::JSON, R"("0E-18")", "0/0"},
      {CacheFormat::JSON, R"("-0.000")", "0/0"},
      {CacheFormat::JSON, "0.0", "0/0"},
      {CacheFormat::JSON, "-0.0", "0/0"},
      {CacheFormat::JSON, R"("1.50")", "1.50/2"},
      {CacheFormat::JSON, "5", "5/0"},
      {CacheFormat::JSON, "1.5", "1.5/1"},
      {CacheFormat::JSON, "0.1", "0.1000000000000000055511151231257827021181583404541015625/55"},
      {CacheFormat::JSON, "-2.5e-3", "-0.0025000000000000000520417042793042128323577344417572021484375/61"},
      {CacheFormat::JSON, "1e-7", "9.99999999999999954748111825886258685613938723690807819366455078125E-8/73"},
      {CacheFormat::JSON, "1e16", "10000000000000000/0"},
      {CacheFormat::MessagePack, std::string("\xCA\x3D\xCC\xCC\xCD", 5), "0.100000001490116119384765625/27"},
      {CacheFormat::MessagePack, std::string("\xCB\x3F\xB9\x99\x99\x99\x99\x99\x9A", 9),
       "0.1000000000000000055511151231257827021181583404541015625/55"},
      {CacheFormat::MessagePack, std::string("\xCB\x80\x00\x00\x00\x00\x00\x00\x00", 9), "0/0"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new copy of the payload, so an earlier replacement cannot affect it.
    // The new value may have another length, because MessagePack arrays record their element count
    // and not their size in bytes.
    std::string payload = c.format == CacheFormat::JSON ? json : packed;
    if (c.format == CacheFormat::JSON)
      payload.replace(payload.find(cash_json), cash_json.size(), R"("cash": )" + c.cash);
    else
      payload.replace(cash_at, 2, c.cash);
    auto read = decode_cache_payload<CompoundV2MarketSnapshotResult>(c.format, payload);
    ASSERT_TRUE(read && read->has_value()) << c.cash;
    EXPECT_EQ((*read)->cash.to_string() + "/" + std::to_string((*read)->cash.scale), c.read) << c.cash;
  }
}

// A market call's value reads from JSON in any base its prefix names, or as an integer.
TEST(CacheRoundTrip, MarketCallValueForms) {
  // Ends right after `"value":`, so a case needs to add only its value and the closing `}]`.
  // `value` must stay the last member, since the final check cuts the text at its last comma.
  const std::string head =
      R"([{"call_name":"MintCeth","timestamp":"2021-03-04T05:06:07Z","block_number":1,"trace_index":0,)"
      R"("from":"0x0000000000000000000000000000000000000001",)"
      R"("market_address":"0x0000000000000000000000000000000000000002","data":{},"value":)";
  // The forms of 1000 all give `0x3e8`: decimal, hexadecimal with either prefix case, octal 1750
  // (512 + 448 + 40) and binary. Zero gives `0x0`, and null stays absent rather than becoming
  // zero.
  const struct {
    const char* value;
    const char* read;
  } cases[] = {
      {R"("0x3e8")", "0x3e8"},        {R"("0X3E8")", "0x3e8"}, {R"("1000")", "0x3e8"}, {R"("0o1750")", "0x3e8"},
      {R"("0b1111101000")", "0x3e8"}, {"1000", "0x3e8"},       {R"("0x0")", "0x0"},    {"null", "null"}};
  for (const auto& c : cases) {
    auto rows = decode_cache_payload<CompoundV2MarketCallsResult>(CacheFormat::JSON, head + c.value + "}]");
    ASSERT_TRUE(rows) << c.value << ": " << rows.error().to_string();
    EXPECT_EQ(*serial::to_json(rows->front().value.has_value()
                                   ? serial::Value::text("0x" + wideint::to_hex(*rows->front().value))
                                   : serial::Value::null()),
              c.read[0] == 'n' ? "null" : std::string("\"") + c.read + "\"")
        << c.value;
  }
  // The value is unsigned, so a negative text is an error and does not wrap round to a huge
  // number.
  EXPECT_FALSE(decode_cache_payload<CompoundV2MarketCallsResult>(CacheFormat::JSON, head + R"("-1"}])"));
  // The member may be left out.
  auto without =
      decode_cache_payload<CompoundV2MarketCallsResult>(CacheFormat::JSON, head.substr(0, head.rfind(',')) + "}]");
  ASSERT_TRUE(without) << without.error().to_string();
  // A member left out reads the same as an explicit null.
  EXPECT_FALSE(without->front().value);
}

// Cache files take an address with or without "0x", never "0X".
TEST(CacheRoundTrip, MarketListAddressForms) {
  // Capital digits show that letter case is accepted in the digits, though not in the prefix, and
  // that the address prints in lower case.
  const std::string digits = "5D3A536E4D6DBD6114CC1EAD35777BAB948E3643";
  // The row also lacks `symbol` and carries an unknown member `x`. Reading must leave the symbol
  // absent and pass over `x`, array and all.
  const auto read = [](const std::string& address) {
    auto rows = decode_cache_payload<CompoundV2MarketListResult>(
        CacheFormat::JSON, R"([{"market_address":")" + address +
                               R"(","underlying_address":"0x0000000000000000000000000000000000000001","x":[1]}])");
    return rows ? rows->front().market_address.to_string() + (rows->front().symbol ? " symbol" : " no symbol")
                : "error: " + rows.error().to_string();
  };
  EXPECT_EQ(read("0x" + digits), "0x5d3a536e4d6dbd6114cc1ead35777bab948e3643 no symbol");
  EXPECT_EQ(read(digits), "0x5d3a536e4d6dbd6114cc1ead35777bab948e3643 no symbol");
  EXPECT_TRUE(read("0X" + digits).starts_with("error: ")) << read("0X" + digits);
}

// A decimal given as a number is written back as text. 0.5 is exact in binary, so it stays "0.5"
// with no long expansion, and the text "1.080" keeps its last zero.
TEST(CacheRoundTrip, GlobalsDecimalsFromNumbers) {
  auto rows = decode_cache_payload<CompoundV2GlobalsResult>(
      CacheFormat::JSON,
      R"([{"timestamp":"2021-01-01T00:00:00Z","close_factor":0.5,"liquidation_incentive":"1.080"}])");
  ASSERT_TRUE(rows) << rows.error().to_string();
  EXPECT_EQ(*serial::to_json(*rows),
            R"([{"timestamp":"2021-01-01T00:00:00Z","close_factor":"0.5","liquidation_incentive":"1.080"}])");
}

}  // namespace
}  // namespace kvq::market_data
