// The block query: its fixed texts, what it sends for each kind of bound, how it reads
// the service's column answer, and both forms against the test services.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kvq/market_data/queries/blocks/blocks_from_interval.hpp"
#include "kvq/market_data/template/template_engine.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/test_servers.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using testing::at;

std::string rows_json(const std::vector<BlockInfo>& rows) { return *serial::to_json(rows); }

TEST(BlocksQuery, TextsAreExact) {
  // Length and both ends pin the text sent to the service, blanks included; adding or removing a
  // single character fails here.
  EXPECT_EQ(kBlocksFromIntervalQuery.size(), 416u);
  EXPECT_TRUE(kBlocksFromIntervalQuery.starts_with("\n    query($_blockchain: String!,\n          $begin: String,\n"));
  EXPECT_TRUE(kBlocksFromIntervalQuery.ends_with("            timestamp\n        }\n    }"));
  // Only the length is checked here, as the next test compares the rendered template in full.
  EXPECT_EQ(kBlocksFromIntervalTemplate.size(), 552u);
}

// The variables sent and the SQL rendered for one set of arguments.
TEST(BlocksQuery, ArgumentsBecomeVariablesAndTemplateConditions) {
  TemplateEngine engine(TextEscaping::MySql);
  ASSERT_TRUE(engine.add_template("t", kBlocksFromIntervalTemplate));
  // Every case expects this head, including the one with a default interval, so the default chain
  // is Ethereum. `WHERE TRUE` lets each condition start with `AND`, and leaves valid SQL when
  // there is none.
  const std::string head = "SELECT number, timestamp\nfrom ethereum.blocks\nWHERE TRUE\n";
  struct Case {
    BlockInterval interval;
    // `conditions` has four lines in fixed order: number from, number to, instant from, instant
    // to. An unused one leaves a line of four blanks, which the comparison includes. `tail` is
    // what follows the `ORDER by` line.
    std::string variables, conditions, tail;
  };
  const BlockNumberOrTimestamp n100 = std::uint64_t{100}, n200 = std::uint64_t{200};
  // Bounds travel as strings in the variables, so block 100 is sent as `"100"` but rendered as a
  // bare 100 in SQL; instants are quoted there. A limit of 0 differs from no limit: the first
  // gives `"limit":0` and `LIMIT 0`, the second `null` and no clause. The SQL form needs a limit
  // beside an offset because MySQL's syntax has no `OFFSET` on its own.
  const Case cases[] = {
      {{Blockchain::Ethereum, n100, n200, {}, {}},
       R"({"_blockchain":"Ethereum","begin":"100","end":"200","limit":null,"offset":null})",
       "     AND number >= 100 \n     AND number <= 200 \n    \n    \n",
       "\n"},
      {{},
       R"({"_blockchain":"Ethereum","begin":null,"end":null,"limit":null,"offset":null})",
       "    \n    \n    \n    \n",
       "\n"},
      // An offset alone brings the largest limit on the SQL form only.
      {{Blockchain::Ethereum, {}, {}, {}, 10u},
       R"({"_blockchain":"Ethereum","begin":null,"end":null,"limit":null,"offset":10})",
       "    \n    \n    \n    \n",
       " LIMIT 4294967295\n OFFSET 10 "},
      {{Blockchain::Ethereum, {}, {}, 0u, {}},
       R"({"_blockchain":"Ethereum","begin":null,"end":null,"limit":0,"offset":null})",
       "    \n    \n    \n    \n",
       " LIMIT 0\n"},
      // Instants: a whole second without a fraction, then 6 digits for one microsecond.
      {{Blockchain::Ethereum, at("2023-04-07T23:58:11Z"), at("2023-04-08T00:00:00.000001Z"), 5u, 1u},
       R"({"_blockchain":"Ethereum","begin":"2023-04-07 23:58:11 UTC","end":"2023-04-08 00:00:00.000001 UTC",)"
       R"("limit":5,"offset":1})",
       "    \n    \n     AND timestamp >= '2023-04-07 23:58:11 UTC' \n"
       "     AND timestamp <= '2023-04-08 00:00:00.000001 UTC' \n",
       " LIMIT 5\n OFFSET 1 "},
      // Mixed kinds: the number bound tests `number`, the instant `timestamp`.
      {{Blockchain::Ethereum, n100, at("2015-07-30T15:26:13.250Z"), {}, {}},
       R"({"_blockchain":"Ethereum","begin":"100","end":"2015-07-30 15:26:13.250 UTC","limit":null,"offset":null})",
       "     AND number >= 100 \n    \n    \n     AND timestamp <= '2015-07-30 15:26:13.250 UTC' \n",
       "\n"},
  };
  for (const Case& c : cases) {
    // Each interval goes through both forms, so a change to how one of them writes a bound shows
    // up against the other in the same case.
    EXPECT_EQ(*serial::to_json(blocks_from_interval_variables(c.interval)), c.variables);
    auto sql = engine.render("t", blocks_from_interval_context(c.interval));
    ASSERT_TRUE(sql) << sql.error().to_string();
    EXPECT_EQ(*sql, head + c.conditions + "ORDER by number\n" + c.tail) << c.variables;
  }
}

TEST(BlocksQuery, ColumnsPairPositionByPositionAndMustBeEquallyLong) {
  const auto t = at("2023-04-07T23:58:11Z");
  // Entry i of one column belongs to entry i of the other; nothing else links a number to its
  // time.
  GQlBlocksFromInterval columns{{17000000, 17000001}, {{t}, {t + std::chrono::seconds(12)}}};
  EXPECT_EQ(pair_block_columns(columns).value(),
            (std::vector<BlockInfo>{{17000000, t}, {17000001, t + std::chrono::seconds(12)}}));
  // A malformed answer is refused rather than cut to the shorter column.
  columns.number.push_back(17000002);
  EXPECT_EQ(pair_block_columns(columns).error().to_string(),
            "blocksFromInterval columns of unequal length: number 3, timestamp 2");
  // Two more instants turn the mismatch round, 3 numbers against 4 times, so the check is shown to
  // work whichever column is longer.
  columns.timestamp.push_back({t}), columns.timestamp.push_back({t});
  EXPECT_EQ(pair_block_columns(columns).error().to_string(),
            "blocksFromInterval columns of unequal length: number 3, timestamp 4");
  // A negative number from the service keeps its bits.
  EXPECT_EQ(pair_block_columns({{-1}, {{t}}}).value().front().number, ~std::uint64_t{0});
}

// Sets only the databases asked for. Which ones are set decides whether the query runs or which
// error it gives, so tests asking for one call `KVQ_REQUIRE_SERVERS` first.
ConnectionDescriptor databases(bool postgres, bool starrocks) {
  DirectConnectionDescriptor d;
  if (postgres) d.postgres = test::server(DbKind::Postgres);
  if (starrocks) d.starrocks = test::server(DbKind::StarRocks);
  return d;
}

// Gives rows or error as one string, so a query that fails unexpectedly shows its message in the
// comparison instead of ending the test.
std::string outcome(const std::expected<std::vector<BlockInfo>, ErrorChain>& rows) {
  return rows ? rows_json(*rows) : "error: " + rows.error().to_string();
}

TEST(BlocksQuery, SqlFormReadsTheFixtureBlocks) {
  KVQ_REQUIRE_SERVERS();
  const ConnectionDescriptor both = databases(true, true);
  const BlockNumberOrTimestamp first = std::uint64_t{17000000};
  struct Case {
    BlockInterval interval;
    std::string rows;
  };
  // The limit and offset apply after the bounds, in block order: from 17000000, an offset of 48
  // and a limit of 2 give 17000048 and 17000049. With the end at 23:58:23.5, blocks 17000000 and
  // 17000001 match and an offset of 1 leaves the second. A zero limit or a begin above the end
  // gives an empty list, not an error.
  const Case cases[] = {
      {{Blockchain::Ethereum, std::uint64_t{16999999}, std::uint64_t{17000001}, {}, {}},
       R"([{"number":16999999,"timestamp":"2023-04-07T23:57:59Z"},{"number":17000000,"timestamp":"2023-04-07T23:58:11Z"},)"
       R"({"number":17000001,"timestamp":"2023-04-07T23:58:23Z"}])"},
      // Instants are inclusive; the missed slot at 00:00:59 has no block.
      {{Blockchain::Ethereum, at("2023-04-08T00:00:59Z"), at("2023-04-08T00:01:23Z"), {}, {}},
       R"([{"number":17000014,"timestamp":"2023-04-08T00:01:11Z"},{"number":17000015,"timestamp":"2023-04-08T00:01:23Z"}])"},
      {{Blockchain::Ethereum, first, at("2023-04-07T23:58:23.5Z"), {}, 1u},
       R"([{"number":17000001,"timestamp":"2023-04-07T23:58:23Z"}])"},
      {{Blockchain::Ethereum, first, {}, 2u, 48u},
       R"([{"number":17000048,"timestamp":"2023-04-08T00:08:11Z"},{"number":17000049,"timestamp":"2023-04-08T00:08:23Z"}])"},
      {{Blockchain::Ethereum, first, {}, 0u, {}}, "[]"},
      {{Blockchain::Ethereum, std::uint64_t{17000002}, first, {}, {}}, "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(blocks_from_interval(both, c.interval)), c.rows);

  // Without bounds the whole table comes back: 52 rows, as many as the numbers 16999999 to
  // 17000050 inclusive.
  auto all = blocks_from_interval(both, {});
  ASSERT_TRUE(all) << all.error().to_string();
  EXPECT_EQ(all->size(), 52u);
  // Postgres alone is a usable connection, but the query has no SQL for it; with no database at
  // all the query fails with a different message.
  EXPECT_EQ(outcome(blocks_from_interval(databases(true, false), {})),
            "error: No matching DB driver for available SQL templates");
  EXPECT_EQ(outcome(blocks_from_interval(databases(false, false), {})), "error: No analytical database is available");
}

TEST(BlocksQuery, SqlFormTracesTheTextItRuns) {
  KVQ_REQUIRE_SERVERS();
  // Capture has to start before the query runs, or the trace line would be missed.
  testing::start_capture();
  const BlockInterval interval{Blockchain::Ethereum, std::uint64_t{17000000}, std::nullopt, 1u, std::nullopt};
  ASSERT_TRUE(blocks_from_interval(databases(false, true), interval));
  // Searches for the entry rather than comparing the whole log, which may hold other lines. The
  // SQL appears as rendered, with blank lines for the three unused conditions.
  EXPECT_NE(testing::captured_text().find("DEBUG tessarul_io::block_number::blocks_from_interval: "
                                          "blocks_from_interval request =\nSELECT number, timestamp\n"
                                          "from ethereum.blocks\nWHERE TRUE\n     AND number >= 17000000 \n"
                                          "    \n    \n    \nORDER by number\n LIMIT 1\n\n"),
            std::string::npos)
      << testing::captured_text();
}

TEST(BlocksQuery, GraphQlFormPairsTheAnswer) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  // The same interval and rows as the first case of the SQL test, so the two forms are held to one
  // answer.
  const BlockInterval interval{Blockchain::Ethereum, std::uint64_t{16999999}, std::uint64_t{17000001}, {}, {}};
  EXPECT_EQ(
      outcome(blocks_from_interval(*test::graphql_endpoint("blocks_from_interval"), interval)),
      R"([{"number":16999999,"timestamp":"2023-04-07T23:57:59Z"},{"number":17000000,"timestamp":"2023-04-07T23:58:11Z"},)"
      R"({"number":17000001,"timestamp":"2023-04-07T23:58:23Z"}])");
  // An `errors` list, even empty, fails the query beside valid data.
  EXPECT_EQ(outcome(blocks_from_interval(*test::graphql_endpoint("blocks_empty_errors"), interval)),
            "error: GraphQL errors returned: Unknown error");
  // The endpoint name selects the answer, as the interval is the same in all three calls. Only the
  // start of this message is compared, because the raw response follows it.
  const auto missing = blocks_from_interval(*test::graphql_endpoint("missing_data"), interval);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().to_string().starts_with("Query failed: missing data\nRaw response: "));
}

}  // namespace
}  // namespace kvq::market_data
