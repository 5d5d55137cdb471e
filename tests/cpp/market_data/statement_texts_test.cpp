// Every query's SQL template, rendered on a StarRocks connection for the variables of
// statements/cases.json, gives the statement of the golden file beside it, character
// for character. Most of these statements cannot run on the MariaDB stand-in, so the
// golden text is what notices a changed word in a template.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "kvq/market_data/queries/blocks/blocks_from_interval.hpp"
#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_query.hpp"
#include "kvq/market_data/queries/compound_v2_globals/globals_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_query.hpp"
#include "kvq/market_data/queries/token_info/all_token_info_query.hpp"
#include "kvq/market_data/queries/token_info/token_info_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_positions_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_query.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "kvq/serial/json.hpp"
#include "market_data/fixture_text.hpp"

namespace kvq::market_data {
namespace {

// Each compiled-in template under the name of the .sql file it comes from.
const std::map<std::string, std::string_view, std::less<>>& templates_by_file() {
  // Built once, on the first call, so the reference and the iterators that the tests take from it
  // stay valid across calls. A key has no ".sql" and must equal the file's stem, because
  // EveryTemplateFileIsCovered compares these keys with the names found on disk, and cases.json
  // names its templates by them.
  static const std::map<std::string, std::string_view, std::less<>> templates{
      {"all_token_info_starrocks", kAllTokenInfoSql},
      {"blocks_from_interval_starrocks", kBlocksFromIntervalTemplate},
      {"borrow_index_starrocks", kBorrowIndexStarRocksSql},
      {"exchange_rate_starrocks", kExchangeRateStarRocksSql},
      {"globals_starrocks", kGlobalsStarRocksSql},
      {"liquidity_positions_starrocks", kLiquidityPositionsStarRocksSql},
      {"market_calls_starrocks", kMarketCallsStarRocksSql},
      {"market_list_starrocks", kMarketListStarRocksSql},
      {"market_snapshot_starrocks", kMarketSnapshotStarRocksSql},
      {"pair_pools_starrocks", kPairPoolsStarRocksSql},
      {"pool_calls_starrocks", kPoolCallsStarRocksSql},
      {"pool_info_starrocks", kPoolInfoStarRocksSql},
      {"slot0_starrocks", kSlot0StarRocksSql},
      {"token_info_starrocks", kTokenInfoTemplate},
  };
  return templates;
}

// A StarRocks connection of this provider as the renderer sees it; nothing is sent.
DbConnections provider_connection(std::string_view provider) {
  // Only the StarRocks member is set, with a null handle: rendering needs the kind, the descriptor
  // and the version, not a live server.
  DbConnections set;
  DBConnectionDescriptor d;
  d.database = "eth";
  // The version holds the provider and a release. "community" gets "3.3" and every other provider
  // gets an empty release, so a template that branches on the version takes the same branch here
  // for each run of a case.
  set.starrocks = DbConnection{DbKind::StarRocks, nullptr, d,
                               DBVersion{std::string(provider), provider == "community" ? "3.3" : ""}};
  return set;
}

// Returns the statement, or a text that starts with "error: ". A failed step therefore shows up as
// a difference from the golden text, with its reason in the test output.
std::string rendered(std::string_view sql_template, std::string_view provider, const serial::Value& variables) {
  const DbConnections set = provider_connection(provider);
  auto prepared = run_starrocks_template(set, sql_template);
  if (!prepared) return "error: " + prepared.error().to_string();
  std::map<std::string, TemplateValue> context;
  // Each top-level member of the case's context becomes one template variable under its own key;
  // nested values stay whole inside their member.
  for (std::size_t i = 0; i < variables.member_count(); ++i)
    context.emplace(std::string(variables.key(i).as_text()), TemplateValue::of(variables.member(i)));
  auto sql = render_sql_template(*prepared, std::move(context));
  return sql ? sql->statement : "error: " + sql.error().to_string();
}

TEST(StatementTexts, EveryTemplateRendersItsGoldenStatements) {
  const auto cases = serial::read_json(test::fixture_text("market_data/statements/cases.json"));
  ASSERT_TRUE(cases) << cases.error().text();
  // Collects template names rather than cases, since several cases may render the same template.
  std::set<std::string, std::less<>> used;
  for (std::size_t i = 0; i < cases->member_count(); ++i) {
    const std::string name(cases->key(i).as_text());
    const serial::Value& c = cases->member(i);
    // A case must have "template", "provider" and "context": the three lookups in this loop are
    // dereferenced without a check.
    const auto sql_template = templates_by_file().find(c.find("template")->as_text());
    // Has to stop the test here, because the next lines read through the iterator.
    ASSERT_NE(sql_template, templates_by_file().end()) << name;
    used.insert(sql_template->first);
    const std::string golden = test::fixture_text("market_data/statements/" + name + ".sql");
    // An empty golden text would agree with an empty rendering, so it ends the test before the
    // comparison.
    ASSERT_FALSE(golden.empty()) << name;
    EXPECT_EQ(rendered(sql_template->second, c.find("provider")->as_text(), *c.find("context")), golden) << name;
  }
  // Names in the set come from the map's own keys, so equal sizes mean equal sets.
  EXPECT_EQ(used.size(), templates_by_file().size()) << "a template without a golden statement";
}

// A template added beside a query gets its golden statements here too.
TEST(StatementTexts, EveryTemplateFileIsCovered) {
  const char* fixtures = std::getenv("KVQ_FIXTURES");
  ASSERT_NE(fixtures, nullptr);
  // The sources are reached from the fixtures directory, two levels up, so KVQ_FIXTURES must point
  // into the source tree.
  const std::filesystem::path queries = std::filesystem::path(fixtures) / "../../src/kvq/market_data/queries";
  std::set<std::string, std::less<>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(queries))
    if (entry.path().extension() == ".sql") files.insert(entry.path().stem().string());
  std::set<std::string, std::less<>> known;
  for (const auto& [file, text] : templates_by_file()) known.insert(file);
  // Compares both ways: a .sql file without an entry fails, and so does an entry whose file is
  // gone.
  EXPECT_EQ(files, known);
}

}  // namespace
}  // namespace kvq::market_data
