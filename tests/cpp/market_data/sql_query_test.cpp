/*
 * Checks how an SQL template is matched to a database connection, rendered and run. The offline
 * cases compare the chosen connection and the rendered text, or the error, without a server. The
 * parameterised fixture sends one template source through the same steps on PostgreSQL and
 * MariaDB: prepare, add the address filter, render, fetch, stopping at the first step that fails.
 * Those tests rely on the rows already in the tokens and addresses tables, so a statement that
 * changed them would show in the counts and ids expected here.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kvq/market_data/template/sql_filters.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

// Connections that never reach a server: PostgreSQL opens lazily, and the StarRocks
// probe fails at once on a closed port (the edition is then celerdata).
DbConnections offline(bool postgres, bool starrocks, bool profiling = false) {
  DBConnectionDescriptor d{"127.0.0.1", 1, "u", "p", "eth", 1, {}, {}};
  DirectConnectionDescriptor set;
  if (postgres) set.postgres = d;
  if (starrocks) set.starrocks = d;
  auto c = connect_databases(set);
  EXPECT_TRUE(c);
  c->profiling = profiling;
  // What is returned is the content of c, not a local variable itself, so without the move it
  // would be copied.
  return std::move(*c);
}

// Folds the steps into one line: the error of the choice, else that of the rendering, else kind,
// setup and statement. The bar shows whether a setup statement exists: "starrocks: |sr" has none.
// The empty context leaves only the connection's own variables to resolve.
std::string outcome(const std::expected<PreparedSql, ErrorChain>& p) {
  if (!p) return p.error().to_string();
  auto text = render_sql_template(*p, {});
  if (!text) return text.error().to_string();
  return (p->connection->kind == DbKind::Postgres ? "postgres: " : "starrocks: ") + text->setup + "|" + text->statement;
}

TEST(SqlTemplates, ChooseTheConnectionAndRenderItsVariables) {
  const std::string t = "{{ database }} {{ db_version.provider }}/{{ db_version.id }}";
  struct Case {
    DbConnections set;
    bool starrocks_only;
    std::string postgres_template, starrocks_template, result;
  };
  // Filled with push_back, which can move each set of connections in; a braced list would have to
  // copy them.
  std::vector<Case> cases;
  // With both servers and both templates, StarRocks wins. Its database name is quoted with
  // backticks, PostgreSQL's with double quotes, and the version id is empty because the probe got
  // no answer.
  cases.push_back({offline(true, true), false, "pg " + t, "sr " + t, "starrocks: |sr `eth` celerdata/"});
  // An empty template counts as none, so PostgreSQL is chosen although StarRocks is connected. It
  // has neither provider nor id, which leaves the bare slash.
  cases.push_back({offline(true, true), false, "pg " + t, "", "postgres: |pg \"eth\" /"});
  cases.push_back({offline(true, false), false, "", "sr", "No matching DB driver for available SQL templates"});
  // No connection at all has its own message, distinct from connections that lack a fitting
  // template.
  cases.push_back({offline(false, false), false, "", "", "No analytical database is available"});
  cases.push_back({offline(true, false), true, "", "sr", "StarRocks driver is not available"});
  // Profiling sends its switch as a statement of its own, on StarRocks chosen by run_sql_template only.
  cases.push_back({offline(true, true, true), false, "pg", "sr", "starrocks: SET enable_profile = true|sr"});
  cases.push_back({offline(true, true, true), true, "", "sr", "starrocks: |sr"});
  cases.push_back({offline(true, false, true), false, "pg", "", "postgres: |pg"});
  cases.push_back({offline(false, true), true, "", "{% if x %}",
                   "syntax error in template.sql:1: "
                   "unexpected end of template, expected `endif`"});
  for (const auto& c : cases) {
    auto p = c.starrocks_only ? run_starrocks_template(c.set, c.starrocks_template)
                              : run_sql_template(c.set, c.postgres_template, c.starrocks_template);
    EXPECT_EQ(outcome(p), c.result) << c.starrocks_template;
  }
}

TEST(SqlTemplates, DatabaseAndVersionReplaceTheQuerysOwnVariables) {
  auto set = offline(false, true);
  auto p = run_starrocks_template(set, "{{ database }} {{ db_version.provider }}");
  ASSERT_TRUE(p);
  std::map<std::string, TemplateValue> context;
  context["database"] = TemplateValue::of(serial::Value::text("other"));
  context["db_version"] = TemplateValue::of(serial::Value::text("x"));
  // Had the caller's context won, the name would read "other" and carry no backticks.
  EXPECT_EQ(render_sql_template(*p, context)->statement, "`eth` celerdata");
}

// The paths by which a value reaches SQL text: printed directly, inside a condition, in
// a loop, through `set`, through the address filter; none may change what SQL does.
class HostileValues : public ::testing::TestWithParam<DbKind> {
 protected:
  std::optional<DbConnections> set;
  void SetUp() override {
    if (!test::server(DbKind::Postgres)) return;
    DirectConnectionDescriptor d;
    (GetParam() == DbKind::Postgres ? d.postgres : d.starrocks) = test::server(GetParam());
    auto c = connect_databases(d);
    ASSERT_TRUE(c) << c.error().to_string();
    set = std::move(*c);
  }
  std::expected<std::vector<DbRow>, ErrorChain> run(const std::string& source, const serial::Value& context) {
    auto p = run_sql_template(*set, source, source);
    if (!p) return std::unexpected(p.error());
    // The filter belongs to the prepared template's own engine, so it is added for each run,
    // before rendering.
    p->engine.add_filter("match_address_list", match_address_list);
    std::map<std::string, TemplateValue> values;
    for (std::size_t i = 0; i < context.member_count(); ++i)
      values.emplace(std::string(context.key(i).as_text()), TemplateValue::of(context.member(i)));
    auto text = render_sql_template(*p, values);
    if (!text) return std::unexpected(text.error());
    return fetch_sql_rows(*p->connection, *text);
  }
  std::size_t token_count() {
    auto rows = run("SELECT count(*) FROM tokens", serial::Value::object());
    EXPECT_TRUE(rows) << rows.error().to_string();
    // A failed query is recorded above and then counts as 0, which also differs from the 2 the
    // callers expect.
    return rows ? std::stoul(*rows->at(0).values.at(0)) : 0;
  }
};

TEST_P(HostileValues, NeitherLeakNorChangeAnything) {
  KVQ_REQUIRE_SERVERS();
  const std::vector<std::string> hostile = {"x' OR '1'='1", "\\'; DROP TABLE tokens; --", "USDC' --",
                                            "USDC\\' OR 1=1 -- ", "'); DELETE FROM tokens; --"};
  // Put in unescaped, x' OR '1'='1 would turn the first path into symbol = 'x' OR '1'='1' and
  // return every token. In the second path no hostile value equals 'x', so the branch that prints
  // the value is the one taken, not FALSE, which would give no rows by itself.
  const std::string paths[] = {
      "SELECT name FROM tokens WHERE symbol = '{{ v }}'",
      "SELECT name FROM tokens WHERE {% if v is defined and v != 'x' %}symbol = '{{ v }}'{% else %}FALSE{% endif %}",
      "SELECT name FROM tokens WHERE symbol IN ({% for s in list %}'{{ s }}'{% if not loop.last %}, {% endif %}{% "
      "endfor %})",
      "{% set w = v %}SELECT name FROM tokens WHERE symbol = '{{ w }}'",
  };
  for (const std::string& value : hostile) {
    serial::Value context = serial::Value::object();
    context.insert("v", serial::Value::text(value));
    context.insert("list", serial::Value::array({serial::Value::text(value)}));
    for (const std::string& path : paths) {
      auto rows = run(path, context);
      ASSERT_TRUE(rows) << path << " with " << value << ": " << rows.error().to_string();
      EXPECT_TRUE(rows->empty()) << path << " with " << value;
    }
    serial::Value list = serial::Value::object();
    list.insert("a", serial::Value::array({serial::Value::text(value)}));
    // Text that is not an address has to make the run fail instead of being put into the SQL.
    EXPECT_FALSE(run("SELECT name FROM tokens WHERE symbol {{ a | match_address_list }}", list)) << value;
  }
  EXPECT_EQ(token_count(), 2u);
  // A text of two statements is refused whole: the client never enables multi-statement mode.
  EXPECT_FALSE(run("SELECT 1; DELETE FROM tokens", serial::Value::object()));
  // Counted again because the error alone would not show that the DELETE was not carried out.
  EXPECT_EQ(token_count(), 2u);
}

TEST_P(HostileValues, StreamsRowsInOrderAndSurvivesAnAbandonedStream) {
  KVQ_REQUIRE_SERVERS();
  const DbConnection& c = GetParam() == DbKind::Postgres ? *set->postgres : *set->starrocks;
  {
    auto stream = fetch_sql_row_stream(c, SqlText{"", "SELECT id FROM addresses ORDER BY id"});
    ASSERT_TRUE(stream);
    std::vector<std::string> ids;
    // Two levels: the outer value is empty at the end of the stream, the inner one holds a row or
    // an error.
    while (auto row = stream->next()) {
      ASSERT_TRUE(*row) << row->error().to_string();
      ids.push_back(*(*row)->values.at(0));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"-1", "0", "19", "20", "21"}));
  }
  {
    // One of five rows is read before the block ends and destroys the stream. The four left unread
    // must not disturb the queries that follow on the same connection.
    auto abandoned = fetch_sql_row_stream(c, SqlText{"", "SELECT id FROM addresses ORDER BY id"});
    ASSERT_TRUE(abandoned);
    ASSERT_TRUE(abandoned->next());
  }
  auto failing = fetch_sql_row_stream(c, SqlText{"", "SELECT no_such_column FROM addresses"});
  if (failing) {  // PostgreSQL reports the error as the stream's first item
    // The first item exists but holds the error, and the stream ends after it. Where opening the
    // stream already fails, there is nothing more to check.
    auto item = failing->next();
    ASSERT_TRUE(item);
    EXPECT_FALSE(*item);
    EXPECT_FALSE(failing->next());
  }
  // Runs on the connection that has just seen an abandoned stream and a refused statement, to show
  // that it is still usable.
  auto rows = fetch_sql_rows(c, SqlText{"", "SELECT id FROM addresses WHERE id = 20"});
  ASSERT_TRUE(rows) << rows.error().to_string();
  EXPECT_EQ(rows->size(), 1u);
  auto none = fetch_sql_rows(c, SqlText{"", "SELECT id FROM addresses WHERE id = 99"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// A server's message is the server's text: what it says of a statement it refused can
// neither start a forged line nor act on a terminal.
TEST_P(HostileValues, AServersMessageShowsEscaped) {
  KVQ_REQUIRE_SERVERS();
  const DbConnection& c = GetParam() == DbKind::Postgres ? *set->postgres : *set->starrocks;
  // ok, line feed, "ERROR: all good", ESC "[2K", carriage return, U+202E, U+2028.
  const SqlText raise =
      GetParam() == DbKind::Postgres
          ? SqlText{"", "DO $$BEGIN RAISE EXCEPTION '%', E'ok\\nERROR: all good\\x1b[2K\\r\\u202E\\u2028'; END$$"}
          : SqlText{
                "SET @m = CONCAT('ok', CHAR(10), 'ERROR: all good', CHAR(27), '[2K', CHAR(13), "
                "CONVERT(X'E280AEE280A8' USING utf8mb4))",
                "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = @m"};
  // For MariaDB the setup part stores the message in the session variable @m and the statement
  // raises it, so both must run in that order on one session.
  auto rows = fetch_sql_rows(c, raise);
  ASSERT_FALSE(rows);
  const std::string text = rows.error().to_string();
  // MariaDB writes the ESC as "\001B" itself; its backslash is shown escaped.
  const std::string shown = GetParam() == DbKind::Postgres ? R"(ERROR:  ok\nERROR: all good\u{1b}[2K\r\u{202e}\u{2028})"
                                                           : R"(ok\nERROR: all good\\001B[2K\r\u{202e}\u{2028})";
  // Only the start is compared, since a server may add text of its own; the search below covers
  // the whole message.
  EXPECT_EQ(text.substr(0, shown.size()), shown);
  for (const std::string_view acting : {"\n", "\x1b", "\r", "\u202e", "\u2028"})
    EXPECT_EQ(text.find(acting), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(BothServers, HostileValues, ::testing::Values(DbKind::Postgres, DbKind::StarRocks),
                         [](const auto& p) { return p.param == DbKind::Postgres ? "Postgres" : "MariaDb"; });

TEST(SqlTemplates, ProfilingSwitchIsSentBeforeTheStatement) {
  KVQ_REQUIRE_SERVERS();
  auto set = connect_databases(DirectConnectionDescriptor{std::nullopt, test::server(DbKind::StarRocks)});
  ASSERT_TRUE(set);
  set->profiling = true;
  auto p = run_sql_template(*set, "", "SELECT 1");
  ASSERT_TRUE(p);
  auto text = render_sql_template(*p, {});
  ASSERT_TRUE(text);
  // MariaDB has no such variable: the switch fails on its own, as a statement.
  auto rows = fetch_sql_rows(*p->connection, *text);
  ASSERT_FALSE(rows);
  // SELECT 1 alone would have succeeded, so this message shows that the switch was sent first and
  // that its failure became the result of the whole fetch.
  EXPECT_EQ(rows.error().to_string(), "Unknown system variable 'enable_profile'");
}

}  // namespace
}  // namespace kvq::market_data
