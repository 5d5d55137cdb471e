// Exchange-rate rows as the cache stores them: the row readers' rules and texts, and
// the payload of a cached result (absent, empty, one row, long lists, a forged count).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/cache/verify.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/fixture_text.hpp"
#include "market_data/scratch_dir.hpp"

namespace kvq::market_data {
namespace {

using namespace std::string_literals;
using Rates = cached::UniswapV3PoolExchangeRateResult;
using Row = UniswapV3PoolExchangeRateRowData;

std::string rows_golden(const std::string& name) { return test::fixture_text("market_data/rows/" + name); }

sim::UtcTime rows_time(std::string_view text) { return *sim::parse_rfc3339(text); }

std::string decoded(CacheFormat format, std::string_view payload) {
  auto rates = decode_cache_payload<Rates>(format, payload);
  if (!rates) return "error: " + rates.error().to_string();
  return serial::to_json(*rates).value();
}

TEST(ExchangeRateRows, JsonRowReader) {
  const std::string row = R"({"timestamp":"2024-01-01T00:00:00Z","block_number":5,"exchange_rate":1.5})";
  const std::pair<std::string, std::string> cases[] = {
      {"[" + row + "]", "[" + row + "]"},
      // Any order, unknown keys skipped, an offset or " ", "t", "utc" in the time.
      {R"([{"x":[1,{}],"exchange_rate":1.5,"block_number":5,"timestamp":"2024-01-01 02:00:00+02:00"}])",
       "[" + row + "]"},
      {R"([{"timestamp":"2024-01-01t00:00:00utc","block_number":5,"exchange_rate":1.5}])", "[" + row + "]"},
      {R"([["2024-01-01T00:00:00Z",5,1.5]])", "[" + row + "]"},
      {R"([{"timestamp":"2024-01-01T00:00:00Z","block_number":5,"exchange_rate":3}])",
       R"([{"timestamp":"2024-01-01T00:00:00Z","block_number":5,"exchange_rate":3.0}])"},
      {R"([{"block_number":5,"exchange_rate":1.5}])", "error: missing field `timestamp` at line 1 column 39"},
      {R"([{"timestamp":"2024-01-01T00:00:00Z","block_number":5,"block_number":6,"exchange_rate":1.5}])",
       "error: duplicate field `block_number` at line 1 column 68"},
      {R"([["2024-01-01T00:00:00Z",5]])",
       "error: invalid length 2, expected struct UniswapV3PoolExchangeRateRowData with 3 elements at line 1 column "
       "28"},
      {R"([["2024-01-01T00:00:00Z",5,1.5,7]])", "error: trailing characters at line 1 column 32"},
      {R"([{"timestamp":"2024-01-01T00:00:00Z","block_number":-5,"exchange_rate":1.5}])",
       "error: invalid value: integer `-5`, expected u64 at line 1 column 56"},
      {R"([{"timestamp":"2024-01-01T00:00:00Z","block_number":5.0,"exchange_rate":1.5}])",
       "error: invalid type: floating point `5.0`, expected u64 at line 1 column 57"},
      {R"([{"timestamp":"2024-01-01","block_number":5,"exchange_rate":1.5}])",
       "error: premature end of input at line 1 column 27"},
      {"[5]", "error: invalid type: integer `5`, expected struct UniswapV3PoolExchangeRateRowData at line 1 column 2"},
      {R"({"a":1})", "error: invalid type: map, expected a sequence at line 1 column 0"},
      {"[] x", "error: trailing characters at line 1 column 4"},
  };
  for (const auto& [json, result] : cases) {
    const auto got = decoded(CacheFormat::JSON, json);
    // Positions are the JSON reader's; the message before them is the rule.
    const auto message = result.substr(0, result.find(" at line"));
    EXPECT_TRUE(got.starts_with(message)) << json << "\n" << got;
  }
}

TEST(ExchangeRateRows, MessagePackRowReader) {
  const std::string ts =
      "\xB4"
      "2024-01-01T00:00:00Z";
  const std::string rate = "\xCB\x3F\xF8\0\0\0\0\0\0"s;  // 1.5
  const std::string row = R"([{"timestamp":"2024-01-01T00:00:00Z","block_number":5,"exchange_rate":1.5}])";
  const std::pair<std::string, std::string> cases[] = {
      {"\x91\x93" + ts + "\x05" + rate, row},
      // Maps keyed by name or by position in an unsigned form; other keys skipped.
      {"\x91\x83\xAD"
       "exchange_rate" +
           rate +
           "\xAC"
           "block_number\x05\xA9"
           "timestamp" +
           ts,
       row},
      {"\x91\x84\x02"s + rate + "\x07\xC0\x01\xCC\x05\x00"s + ts, row},
      {"\x91\x83\xC0" + ts + "\x01\x05\x02" + rate, "error: invalid type: unit value, expected field identifier"},
      // A position in a signed form is no field identifier, whatever its value.
      {"\x91\x83\xD0\x00"s + ts + "\x01\x05\x02" + rate, "error: invalid type: integer `0`, expected field identifier"},
      {"\x91\x83\x00"s + ts + "\x01\x05\xD3\0\0\0\0\0\0\0\x02"s + rate,
       "error: invalid type: integer `2`, expected field identifier"},
      {"\x91\x83\x00"s + ts + "\xD1\x00\x01\x05\x02"s + rate,
       "error: invalid type: integer `1`, expected field identifier"},
      {"\x91\x94" + ts + "\x05" + rate + "\x00"s, "error: array had incorrect length, expected 3"},
      {"\x91\x92" + ts + "\x05",
       "error: invalid length 2, expected struct UniswapV3PoolExchangeRateRowData with 3 elements"},
      {"\x91\x93" + ts + "\xFF" + rate, "error: invalid value: integer `-1`, expected u64"},
      {"\x91\x93" + ts + "\xC0" + rate, "error: invalid type: unit value, expected u64"},
      {"\x91\x93" + ts + "\xA1x" + rate, "error: wrong msgpack marker FixStr(1)"},
      {"\x91\x93" + ts + "\x05\xC3", "error: invalid type: boolean `true`, expected f64"},
      {"\x91\x05", "error: invalid type: integer `5`, expected struct UniswapV3PoolExchangeRateRowData"},
      {"\xC4\x00"s, "[]"},
      {"\x05", "error: invalid type: integer `5`, expected a sequence"},
  };
  for (const auto& [bytes, result] : cases) {
    const auto got = decoded(CacheFormat::MessagePack, bytes);
    EXPECT_TRUE(got.starts_with(result)) << result << "\n" << got;
  }
}

TEST(ExchangeRateRows, CachePayloads) {
  const auto payload = [](const Rates& rates, CacheFormat format) {
    return encode_cache_payload(rates, format).value();
  };
  // Absent and empty stay apart in both formats.
  EXPECT_EQ(payload(Rates{}, CacheFormat::MessagePack), "\xC0");
  EXPECT_EQ(payload(Rates{}, CacheFormat::JSON), "null");
  EXPECT_EQ(payload(Rates{std::vector<Row>{}}, CacheFormat::MessagePack), "\x90");
  EXPECT_EQ(payload(Rates{std::vector<Row>{}}, CacheFormat::JSON), "[]");
  EXPECT_EQ(decoded(CacheFormat::MessagePack, "\xC0"), "null");
  EXPECT_EQ(decoded(CacheFormat::MessagePack, "\x90"), "[]");

  // The 33 bytes of one row, as Python's msgpack writes them.
  const Rates one{{{rows_time("2024-01-01T00:00:00Z"), 100, 2.5}}};
  EXPECT_EQ(payload(one, CacheFormat::MessagePack), rows_golden("exchange_rate_one.msgpack"));
  EXPECT_EQ(payload(one, CacheFormat::MessagePack).size(), 33u);
  EXPECT_EQ(payload(one, CacheFormat::JSON),
            "[\n  {\n    \"timestamp\": \"2024-01-01T00:00:00Z\",\n    \"block_number\": 100,\n"
            "    \"exchange_rate\": 2.5\n  }\n]");
  // Bytes after the value are ignored in MessagePack, refused in JSON.
  EXPECT_EQ(decoded(CacheFormat::MessagePack, rows_golden("exchange_rate_one.msgpack") + "\xC3"),
            R"([{"timestamp":"2024-01-01T00:00:00Z","block_number":100,"exchange_rate":2.5}])");

  // String headers of the time texts; list headers for 16 and 65,536 rows.
  const struct {
    const char* time;
    char header;
  } times[] = {{"2024-01-01T00:00:00.25Z", '\xB8'},
               {"2024-01-01T00:00:00.00025Z", '\xBB'},
               {"2024-01-01T00:00:00.00000025Z", '\xBE'}};
  for (const auto& t : times)
    EXPECT_EQ(payload(Rates{{{rows_time(t.time), 1, 1.0}}}, CacheFormat::MessagePack)[2], t.header);
  const Row row{rows_time("2024-01-01T00:00:00Z"), 1, 1.0};
  EXPECT_EQ(payload(Rates{std::vector<Row>(16, row)}, CacheFormat::MessagePack).substr(0, 3), "\xDC\x00\x10"s);
  EXPECT_EQ(payload(Rates{std::vector<Row>(65'536, row)}, CacheFormat::MessagePack).substr(0, 5),
            "\xDD\x00\x01\x00\x00"s);

  // Non-finite rates pass MessagePack bit for bit.
  const double nan_bits = std::bit_cast<double>(std::uint64_t{0x7FF8000000000001});
  const auto back = decode_cache_payload<Rates>(
      CacheFormat::MessagePack,
      payload(Rates{{{row.timestamp, 1, nan_bits}, {row.timestamp, 2, -HUGE_VAL}}}, CacheFormat::MessagePack));
  ASSERT_TRUE(back);
  EXPECT_EQ(std::bit_cast<std::uint64_t>((**back)[0].exchange_rate), 0x7FF8000000000001u);
  EXPECT_EQ((**back)[1].exchange_rate, -HUGE_VAL);
}

// A header announcing a million rows before one row: the reader reserves no more than
// it may (a cap of 32,768 rows) and fails where the data ends.
TEST(ExchangeRateRows, ForgedCountFailsWhereTheDataEnds) {
  const std::string one_row = rows_golden("exchange_rate_one.msgpack").substr(1);
  EXPECT_EQ(decoded(CacheFormat::MessagePack, "\xDD\x00\x0F\x42\x40"s + one_row),
            "error: IO error while reading marker: failed to fill whole buffer");
  // 32,768 rows and one more read whole.
  const Row row{rows_time("2024-01-01T00:00:00Z"), 100, 2.5};
  const auto many = encode_cache_payload(Rates{std::vector<Row>(32'769, row)}, CacheFormat::MessagePack).value();
  const auto read = decode_cache_payload<Rates>(CacheFormat::MessagePack, many);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ((*read)->size(), 32'769u);
  EXPECT_EQ((*read)->back(), row);
}

// The mismatch records of Verify are JSON cache files: a NaN rate written there as
// null reads back as NaN, so both records can be read and compared again.
TEST(ExchangeRateRows, MismatchRecordsReadBackWithTheirNaNs) {
  testing::ScratchDir dir;
  const std::string call = "uniswap_v3_pool_exchange_rate()";
  const Row row{rows_time("2024-01-01T00:00:00Z"), 1, std::nan("")};
  const Rates reference{{row}};
  const Rates live{{row, {rows_time("2024-01-01T00:00:12Z"), 2, 1.5}}};
  const auto id = verify_against_reference(call, dir / "rates", reference, live);
  ASSERT_TRUE(id);
  const std::string base = mismatch_base_path(dir / "rates", *id);
  const auto ref = read_cache_file<Rates>(call, base + ".ref.json");
  const auto got = read_cache_file<Rates>(call, base + ".call.json");
  ASSERT_TRUE(ref && got) << (ref ? got.error().to_string() : ref.error().to_string());
  EXPECT_TRUE(std::isnan((**ref)[0].exchange_rate));
  EXPECT_EQ((**got).size(), 2u);
  EXPECT_TRUE(std::isnan((**got)[0].exchange_rate));
  // Rates that differ only in which non-finite value they hold compare equal.
  EXPECT_FALSE(verify_against_reference(call, dir / "rates", Rates{{{row.timestamp, 1, HUGE_VAL}}}, reference));
}

}  // namespace
}  // namespace kvq::market_data
