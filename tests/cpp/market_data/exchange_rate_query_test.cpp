// The exchange-rate query: the rate formula against the Python reference, its texts,
// the column-to-row conversion, the GraphQL path against the HTTPS stand-in and the
// rendered SQL against jinja2.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_twin.hpp"
#include "kvq/market_data/template/template_engine.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/row_mapping.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

// The address is read from upper-case hex, while the expected variables and descriptions below
// hold it in lower case, so those comparisons also cover the change of case.
const Asset kRatePool{*serial::from_json<core::EthAddr>(R"("0x88E6A0C2DDD26FEEB64F039A2C41296FCB3F5640")")};

// The result is dereferenced unchecked, so the text must be valid RFC 3339. Use it for literals
// and texts of known form only.
sim::UtcTime rate_time(std::string_view text) { return *sim::parse_rfc3339(text); }

// Reference files are looked up in the directory KVQ_TEST_WORK names, or in the current directory
// when it is unset; the tests that open them stop with a hint if they are not there.
std::string rate_work_file(const std::string& name) {
  const char* work = std::getenv("KVQ_TEST_WORK");
  return std::string(work ? work : ".") + "/" + name;
}

// The digits must be a plain unsigned integer, because value() throws on a parse error. For 2^96
// with decimals 18 and 6 the ratio to 2^96 is 1, its square is 1, and the factor 10^(18-6) makes
// the rate 1e12.
double rate_of_price(std::string_view digits, std::uint8_t d0, std::uint8_t d1) {
  return exchange_rate_from_sqrt_price(parse_big_unsigned(digits).value(), two_pow_96(), decimals_factor(d0, d1));
}

TEST(ExchangeRateFormula, WorkedExamples) {
  // Each rate is (sqrt_price / 2^96) squared, times the factor. The third price is 2^95, so 0.5
  // squared gives 0.25; the fourth is about 22360.68 times 2^96, whose square of 5e8 times 1e-12
  // gives 0.0005.
  const struct {
    const char* sqrt_price;
    std::uint8_t d0, d1;
    // Both are compared with exact equality, no tolerance. 1.0 / 1000000000000.0 and 1e-12 may
    // stand for each other because 10^12 is exact in a double and the division rounds to the same
    // nearest value.
    double factor, rate;
  } cases[] = {
      {"79228162514264337593543950336", 18, 6, 1000000000000.0, 1000000000000.0},
      {"79228162514264337593543950336", 6, 18, 1.0 / 1000000000000.0, 1e-12},
      {"39614081257132168796771975168", 8, 8, 1.0, 0.25},
      {"1771595571142957166518320255467520", 6, 18, 1e-12, 0.0005},
      {"0", 18, 6, 1000000000000.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decimals_factor(c.d0, c.d1), c.factor) << c.sqrt_price;
    EXPECT_EQ(rate_of_price(c.sqrt_price, c.d0, c.d1), c.rate) << c.sqrt_price;
  }
  EXPECT_EQ(two_pow_96(), std::ldexp(1.0, 96));
  EXPECT_EQ(decimals_factor(7, 7), 1.0);
}

// 100,000 random prices below 2^160 and every decimals pair, bit for bit.
TEST(ExchangeRateFormula, AgreesWithThePythonReferenceBitForBit) {
  std::ifstream in(rate_work_file("rate_vectors.txt"));
  ASSERT_TRUE(in) << "rate_vectors.txt missing: run the suite through ctest";
  std::size_t count = 0, failures = 0;
  std::string digits;
  unsigned d0 = 0, d1 = 0;
  std::string bits;
  // A record is four fields split by white space: price digits, the two decimals, and the expected
  // double as the hex of its 64 bits. A malformed field ends the loop early, which the count below
  // then shows.
  while (in >> digits >> d0 >> d1 >> bits) {
    ++count;
    const double got = rate_of_price(digits, static_cast<std::uint8_t>(d0), static_cast<std::uint8_t>(d1));
    // Bits are compared instead of values, so a difference in the last place or in the sign of
    // zero counts too. The increment sits behind the mismatch test: each mismatch is counted, but
    // only the first five are printed.
    if (std::bit_cast<std::uint64_t>(got) != std::stoull(bits, nullptr, 16) && ++failures <= 5)
      ADD_FAILURE() << digits << " " << d0 << " " << d1 << ": " << got;
  }
  // Without this check an empty or cut-off vector file would pass with no failures.
  EXPECT_EQ(count, 100'005u);
  EXPECT_EQ(failures, 0u);
}

// A double keeps 53 significant bits, so doubles just above 2^65 are 2^13 apart. The fourth case
// is 2^65 + 2^12 + 1: one above the tie, hence up to 2^65 + 2^13. A conversion that first dropped
// the lowest bits would see an exact tie and go down to 2^65.
TEST(ExchangeRateFormula, NearestDoubleRoundsOnceWithEveryBitCounted) {
  const struct {
    const char* digits;
    double value;
  } cases[] = {
      {"18446744073709551615", 18446744073709551616.0},  // 2^64 - 1 rounds up
      {"18446744073709551616", 18446744073709551616.0},
      // 2^64 + 2^11 is a tie between 2^64 and 2^64 + 2^12: to even, down...
      {"18446744073709553664", 18446744073709551616.0},
      // ...but a set bit below the 64 kept ones makes it round up.
      {"36893488147419107329", 36893488147419111424.0},
      {"000000000000000000000000000000042", 42.0},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_double(parse_big_unsigned(c.digits).value()), c.value) << c.digits;
  // Beyond the largest double: infinity, never a wrapped or thrown value.
  EXPECT_EQ(nearest_double(parse_big_unsigned(std::string(400, '9')).value()), HUGE_VAL);

  // Empty text has its own message, apart from the one for a bad digit; the SQL row test below
  // expects both texts again behind a prefix.
  EXPECT_EQ(parse_big_unsigned("").error(), "cannot parse integer from empty string");
  // The whole text must be digits: a sign, even a plus, a leading blank, a fraction or an exponent
  // is refused.
  for (const char* bad : {"12a", "-1", "+1", " 1", "1.0", "1e3"})
    EXPECT_EQ(parse_big_unsigned(bad).error(), "invalid digit found in string") << bad;
}

TEST(ExchangeRateQuery, TextsAndVariables) {
  // The length together with the start and the end pins the query text, including its indentation.
  // A deliberate edit of the query must update these values as well.
  EXPECT_EQ(kExchangeRateGraphQl.size(), 481u);
  EXPECT_TRUE(kExchangeRateGraphQl.starts_with("\n    query($contract: String!,\n          $begin: String!,\n"));
  EXPECT_TRUE(kExchangeRateGraphQl.ends_with("            exchangeRate\n        }\n    }"));
  EXPECT_EQ(kExchangeRateStarRocksSql.size(), 2031u);

  const auto half_past = rate_time("2024-01-01T00:00:00.500Z");
  // A range lists begin, end, limit and offset in that order. The second case keeps a limit of 0
  // as 0, since zero is a real value and differs from an absent limit, which is null.
  const struct {
    ExchangeRateRange range;
    // Bounds travel as text even when they are block numbers, while limit and offset are JSON
    // numbers. Times use a blank and " UTC", with the fraction in groups of three digits: .500 for
    // half a second, .000001 for a microsecond, nothing for a whole second.
    const char* variables;
    // The description of the cached call names the kind of each bound, so a block number and a
    // timestamp cannot be confused, and it writes times with "T" and "Z", unlike the variables.
    const char* description;
  } cases[] = {
      {{half_past, std::nullopt, std::nullopt, std::nullopt},
       R"({"contract":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","begin":"2024-01-01 00:00:00.500 UTC",)"
       R"("end":null,"limit":null,"offset":null})",
       "contract = Asset { address: 0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640 }, "
       "begin = Timestamp(2024-01-01T00:00:00.500Z), end = None, limit = None, offset = None"},
      {{17000000u, BlockNumberOrTimestamp{17000999u}, 0u, 100u},
       R"({"contract":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","begin":"17000000","end":"17000999",)"
       R"("limit":0,"offset":100})",
       "contract = Asset { address: 0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640 }, begin = BlockNumber(17000000), "
       "end = Some(BlockNumber(17000999)), limit = Some(0), offset = Some(100)"},
      {{rate_time("2024-01-01T00:00:00.000001Z"), BlockNumberOrTimestamp{rate_time("2024-02-01T00:00:00Z")},
        std::nullopt, 3u},
       R"({"contract":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","begin":"2024-01-01 00:00:00.000001 UTC",)"
       R"("end":"2024-02-01 00:00:00 UTC","limit":null,"offset":3})",
       "contract = Asset { address: 0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640 }, "
       "begin = Timestamp(2024-01-01T00:00:00.000001Z), end = Some(Timestamp(2024-02-01T00:00:00Z)), "
       "limit = None, offset = Some(3)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serial::to_json(exchange_rate_variables(kRatePool, c.range)).value(), c.variables);
    EXPECT_EQ(
        cached::uniswap_v3_pool_exchange_rate(kRatePool, c.range.begin, c.range.end, c.range.limit, c.range.offset)
            .value(),
        c.description);
  }
}

TEST(ExchangeRateQuery, ColumnsBecomeRowsOnlyWhenEquallyLong) {
  const auto t = rate_time("2024-01-01T00:00:11Z");
  using C = GQlUniswapV3PoolExchangeRateTimeseries;
  // A column set with no entries at all is a valid empty series, but any difference in length is
  // an error that reports all three lengths. A negative block number fails the conversion to
  // unsigned instead of wrapping to a huge one.
  const struct {
    C columns;
    const char* result;
  } cases[] = {
      {C{{{t}, {t}}, {5, 7}, {1.5, std::nullopt}},
       R"([{"timestamp":"2024-01-01T00:00:11Z","block_number":5,"exchange_rate":1.5},)"
       R"({"timestamp":"2024-01-01T00:00:11Z","block_number":7,"exchange_rate":null}])"},
      {C{}, "[]"},
      {C{{{t}, {t}, {t}}, {1, 2, 3}, {1.0, 2.0}},
       "uniswapV3PoolExchangeRate columns of unequal length: timestamp 3, blockNumber 3, exchangeRate 2"},
      {C{{}, {1}, {1.0}},
       "uniswapV3PoolExchangeRate columns of unequal length: timestamp 0, blockNumber 1, exchangeRate 1"},
      {C{{{t}}, {-1}, {1.0}}, "out of range integral type conversion attempted"},
  };
  for (const auto& c : cases) {
    const auto rows = exchange_rate_rows(c.columns);
    EXPECT_EQ(rows ? serial::to_json(*rows).value() : rows.error().to_string(), c.result);
  }
  // An absent rate is the quiet NaN with exactly these bits.
  const auto rows = exchange_rate_rows(C{{{t}}, {5}, {std::nullopt}});
  // The bits are compared because a NaN is unequal even to itself, and the JSON in the table above
  // writes null, which does not show which NaN the row holds.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(rows.value().front().exchange_rate), 0x7FF8000000000000u);
}

// Folds the three possible outcomes into one text so that tables can compare them: an error gives
// its message, a missing series gives "absent", and a series gives its JSON, where an empty one is
// "[]".
std::string rate_outcome(const std::expected<ExchangeRateAnswer, ErrorChain>& r) {
  if (!r) return r.error().to_string();
  if (!*r) return "absent";
  return serial::to_json(**r).value();
}

TEST(ExchangeRateQuery, GraphQlAnswers) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const ExchangeRateRange range{18908895u, BlockNumberOrTimestamp{18908897u}, std::nullopt, std::nullopt};
  // The fixture name picks the endpoint and with it the answer; pool and range stay the same for
  // every request, so differences in outcome come from the answer alone.
  const auto ask = [&](const char* fixture) {
    return rate_outcome(
        uniswap_v3_pool_exchange_rate(ConnectionDescriptor{*test::graphql_endpoint(fixture)}, kRatePool, range));
  };
  const struct {
    const char* fixture;
    std::string result;
  } cases[] = {
      // Any offset and spelling of UTC read as the instant; a null rate is NaN (written null).
      {"exchange_rate_weth_usdc",
       R"([{"timestamp":"2024-01-01T00:00:11Z","block_number":18908895,"exchange_rate":0.000433},)"
       R"({"timestamp":"2024-01-01T00:00:23.500Z","block_number":18908896,"exchange_rate":null},)"
       R"({"timestamp":"2024-01-01T00:00:35Z","block_number":18908897,"exchange_rate":0.000433}])"},
      {"exchange_rate_empty", "[]"},
      {"exchange_rate_unequal",
       "uniswapV3PoolExchangeRate columns of unequal length: timestamp 3, blockNumber 3, exchangeRate 2"},
      {"exchange_rate_negative_block", "out of range integral type conversion attempted"},
      {"missing_data", "Query failed: missing data\nRaw response: {\n  \"data\": null\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.fixture), c.result) << c.fixture;

  // Failures of the exchange keep their texts; a null root field or a block number
  // written as text is a decoding failure, never an absent or empty series.
  const std::pair<const char*, const char*> starts[] = {
      {"exchange_rate_null",
       "Failed to deserialize response. Error: invalid type: null, expected struct "
       "GQlUniswapV3PoolExchangeRateTimeseries"},
      {"exchange_rate_text_block", "Failed to deserialize response. Error: invalid type: string \"1\", expected i64"},
      {"pool_info_none", "Failed to deserialize response. Error: missing field `uniswapV3PoolExchangeRate`"},
      {"status_201", "Request failed with status: 201 Created\n"},
      {"cut_body", "Failed to get response body"},
  };
  // Only the start of each message is pinned. The text streamed after the check is evaluated on
  // failure only, so a second request is sent just in that case.
  for (const auto& [fixture, start] : starts) EXPECT_TRUE(ask(fixture).starts_with(start)) << ask(fixture);
}

TEST(ExchangeRateQuery, SendsTheQueryAndEveryVariable) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const ExchangeRateRange range{rate_time("2024-01-01T00:00:00.500Z"), std::nullopt, std::nullopt, std::nullopt};
  // The echo endpoint hands back the request it received, read here as a free-form value under the
  // root field "echo" instead of as a rate series.
  auto echo = run_graphql_query<GraphQlData<"echo", serial::Value>>(
      *test::graphql_endpoint("echo"), kExchangeRateGraphQl, exchange_rate_variables(kRatePool, range));
  ASSERT_TRUE(echo) << echo.error().to_string();
  // The body is compared as exact text, so the order of the keys and the escaping of the query's
  // line breaks count. Absent variables must be sent as null, not left out.
  EXPECT_EQ(echo->data.value.find("body")->as_text(),
            R"({"query":)" + serial::to_json(std::string(kExchangeRateGraphQl)).value() +
                R"(,"variables":{"contract":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640",)"
                R"("begin":"2024-01-01 00:00:00.500 UTC","end":null,"limit":null,"offset":null}})");
}

// Each kind of bound, with and without an end, under each paging, rendered as jinja2
// renders the template with the context the query should build.
TEST(ExchangeRateQuery, RendersTheTemplateAsTheReferenceEngine) {
  std::ifstream in(rate_work_file("rate_vectors.txt.sql.jsonl"));
  ASSERT_TRUE(in) << "rate_vectors.txt.sql.jsonl missing: run the suite through ctest";
  std::size_t count = 0;
  // Each line is one JSON object with a name, the context jinja2 was given and the SQL it
  // produced. The range is rebuilt from that context, and exchange_rate_context must then lead to
  // the same SQL.
  for (std::string line; std::getline(in, line); ++count) {
    const auto c = serial::read_json(line).value();
    const serial::Value& context = *c.find("context");
    // The key tells the kind of bound: a block number, a timestamp, or neither for an open end.
    // Each context needs a begin key, because the begin bound is dereferenced unchecked below.
    const auto bound = [&](std::string_view side) -> std::optional<BlockNumberOrTimestamp> {
      if (const auto* n = context.find(std::string(side) + "_block_number"))
        return BlockNumberOrTimestamp{static_cast<std::uint64_t>(n->as_uint())};
      if (const auto* t = context.find(std::string(side) + "_timestamp")) {
        // Turns the template's time form back into RFC 3339: "2024-01-01 00:00:00 UTC" loses its
        // last four characters, gets a "T" at index 10, right after the date, and a "Z" at the
        // end.
        std::string text(t->as_text());
        text = text.substr(0, text.size() - 4);  // " UTC"
        text[10] = 'T';
        return BlockNumberOrTimestamp{rate_time(text + "Z")};
      }
      return std::nullopt;
    };
    const std::string name(c.find("name")->as_text());
    std::optional<std::uint32_t> limit, offset;
    // Read before the limit, whose condition depends on it. In cases whose name ends in "offset"
    // the limit stays unset, so the context built from the range has to supply the one jinja2 was
    // given.
    if (const auto* o = context.find("offset")) offset = static_cast<std::uint32_t>(o->as_uint());
    // An offset alone brings the largest limit itself.
    if (const auto* l = context.find("limit"); l && (!offset || !name.ends_with("offset")))
      limit = static_cast<std::uint32_t>(l->as_uint());
    const ExchangeRateRange range{*bound("begin"), bound("end"), limit, offset};
    TemplateEngine engine;
    ASSERT_TRUE(engine.add_template("template.sql", kExchangeRateStarRocksSql));
    auto values = exchange_rate_context(kRatePool, range);
    // The context is built from pool and range only, so the database name is added here; it has to
    // equal the one used for the expected SQL.
    values.emplace("database", TemplateValue::of(serial::Value::text("eth")));
    auto sql = engine.render("template.sql", values);
    ASSERT_TRUE(sql) << sql.error().to_string();
    EXPECT_EQ(*sql, c.find("expected")->as_text()) << name;
  }
  // A file with too few lines would pass the loop unnoticed; the count catches that.
  EXPECT_EQ(count, 16u);
}

// A price text that is no unsigned integer ends the query with the stream's prefix.
TEST(ExchangeRateQuery, DecodesTheSqlRowAndNamesWhatFails) {
  const auto columns = std::make_shared<const std::vector<DbColumn>>(
      std::vector<DbColumn>{{7, 0, "DATETIME"}, {8, 0, "BIGINT"}, {253, 0, "VARCHAR"}});
  // Time and block number are fixed and valid, so a failure in this test can only come from the
  // price, the third column.
  const auto row = [&](std::optional<std::string> price) {
    return DbRow{DbKind::StarRocks, columns, {"2024-01-01 00:00:11", "18908895", std::move(price)}};
  };
  const auto decoded = decode_exchange_rate_row(row("79228162514264337593543950336"));
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  EXPECT_EQ(decoded->block_number, 18908895u);
  EXPECT_EQ(decoded->timestamp, rate_time("2024-01-01T00:00:11Z"));
  // The decoded price is still a big integer; it becomes a double only here, and 2^96 converts
  // without rounding.
  EXPECT_EQ(nearest_double(decoded->sqrt_price_x96), two_pow_96());
  // An empty text and a null fail differently: the first reaches the integer parser, the second is
  // refused earlier, with the zero-based column index in its message.
  const std::pair<std::optional<std::string>, const char*> failures[] = {
      {"12a", "FaillibleIteratorError: error occurred while decoding: invalid digit found in string"},
      {"", "FaillibleIteratorError: error occurred while decoding: cannot parse integer from empty string"},
      {std::nullopt,
       "FaillibleIteratorError: error occurred while decoding column 2: unexpected null; try decoding as an optional "
       "value"},
  };
  for (const auto& [price, text] : failures)
    EXPECT_EQ(map_sql_row_item<SqrtPriceRow>(row(price), decode_exchange_rate_row).error().to_string(), text);
}

// The template runs unchanged on the MySQL-protocol server over the fixture's Swap
// events: the price in force at the begin bound, then each block's last swap.
TEST(ExchangeRateQuery, DatabaseSeries) {
  KVQ_REQUIRE_SERVERS();
  const DirectConnectionDescriptor starrocks{std::nullopt, test::server(DbKind::StarRocks)};
  // The head row keeps the block and time of its own swap, so its block 16999999 lies before a
  // begin bound of 17000000.
  const std::string head = R"({"timestamp":"2023-04-07T23:57:59Z","block_number":16999999,"exchange_rate":0.0005})";
  const std::string last_of_block =
      R"({"timestamp":"2023-04-07T23:58:23Z","block_number":17000001,"exchange_rate":0.0005580393833948509})";
  // A rate of 1e-12 is what a price of exactly 2^96 gives with decimals 6 and 18, as in the worked
  // examples.
  const std::string par = R"({"timestamp":"2023-04-08T00:00:11Z","block_number":17000010,"exchange_rate":1e-12})";
  // Paging counts the head row: limit 1 with offset 1 skips it and returns the next row, and
  // offset 2 alone leaves only the third. With begin 17000005 the head is the swap of block
  // 17000001, returned even though the end lies before the begin. No swap up to the end gives an
  // empty list, not "absent".
  const struct {
    const char* what;
    ExchangeRateRange range;
    std::string result;
  } cases[] = {
      {"block bounds",
       {17000000u, BlockNumberOrTimestamp{17000010u}, std::nullopt, std::nullopt},
       "[" + head + "," + last_of_block + "," + par + "]"},
      {"time bounds",
       {rate_time("2023-04-07T23:58:00Z"), std::nullopt, std::nullopt, std::nullopt},
       "[" + head + "," + last_of_block + "," + par + "]"},
      {"paged", {17000000u, std::nullopt, 1u, 1u}, "[" + last_of_block + "]"},
      {"offset alone", {17000000u, std::nullopt, std::nullopt, 2u}, "[" + par + "]"},
      {"end before begin: the head row only",
       {17000005u, BlockNumberOrTimestamp{17000002u}, std::nullopt, std::nullopt},
       "[" + last_of_block + "]"},
      {"before the first swap", {16000000u, BlockNumberOrTimestamp{16000001u}, std::nullopt, std::nullopt}, "[]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rate_outcome(uniswap_v3_pool_exchange_rate(starrocks, kRatePool, c.range)), c.result) << c.what;

  // A pool the pool table does not hold: no series, and no rate SQL is sent.
  testing::start_capture();
  const ExchangeRateRange any{17000000u, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(rate_outcome(uniswap_v3_pool_exchange_rate(starrocks, Asset{}, any)), "absent");
  EXPECT_EQ(testing::captured_text().find("uniswap_v3_pool_exchange_rate request ="), std::string::npos);
  // Shows that the pool lookup ran and that its log was captured; without this, the check above
  // would also pass if nothing had been captured.
  EXPECT_NE(testing::captured_text().find("uniswap_v3_pool_info request ="), std::string::npos);

  testing::start_capture();
  ASSERT_TRUE(uniswap_v3_pool_exchange_rate(starrocks, kRatePool, any));
  // Pins the log target and the start of the rendered SQL, which begins on a line of its own after
  // "request =".
  EXPECT_NE(testing::captured_text().find("tessarul_io::uniswap_v3::uniswap_v3_pool_exchange_rate: "
                                          "uniswap_v3_pool_exchange_rate request =\nwith head as (\n"),
            std::string::npos)
      << testing::captured_text();

  // The first member is the Postgres server and the second the StarRocks one. With Postgres alone
  // the call ends in an error, which callers can tell from the "absent" of an unknown pool.
  const DirectConnectionDescriptor postgres_only{test::server(DbKind::Postgres), std::nullopt};
  EXPECT_EQ(rate_outcome(uniswap_v3_pool_exchange_rate(postgres_only, kRatePool, any)),
            "No matching DB driver for available SQL templates");
}

}  // namespace
}  // namespace kvq::market_data
