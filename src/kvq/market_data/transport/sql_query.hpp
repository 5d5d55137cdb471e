#pragma once
// From a query's SQL templates to its rows: choose the connection (StarRocks first),
// render the chosen template with the query's variables plus `database` and
// `db_version`, and run it, all rows at once or one row at a time.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/template/template_engine.hpp"
#include "kvq/market_data/transport/connection_pool.hpp"
#include "kvq/market_data/transport/db_connection.hpp"

namespace kvq::market_data {

// The name every query's template is registered under.
inline constexpr const char* kSqlTemplateName = "template.sql";

struct PreparedSql {
  const DbConnection* connection;
  TemplateEngine engine;   // holds "template.sql"; text values escaped for the connection's server
  bool profiling = false;  // StarRocks through run_sql_template with TESSARUL_PROFILING set
};

// The rendered text, and the statement to send before it on the same connection
// (the profiling switch), each sent on its own.
struct SqlText {
  std::string setup;
  std::string statement;
};

std::expected<PreparedSql, ErrorChain> run_sql_template(const DbConnections& set, std::string_view postgres_template,
                                                        std::string_view starrocks_template);
std::expected<PreparedSql, ErrorChain> run_starrocks_template(const DbConnections& set,
                                                              std::string_view starrocks_template);
// `database` goes in as a quoted identifier, `db_version` as {provider, id}; both
// replace any of the query's variables of the same name.
std::expected<SqlText, ErrorChain> render_sql_template(const PreparedSql& prepared,
                                                       std::map<std::string, TemplateValue> context);

// A statement of the connection's call: the call's deadline (`DbConnection::call`)
// bounds acquiring (or opening) a session, the statements and every row. Running out of memory while a row is read
// ends the rows with "{server} {host}:{port}: out of memory reading row {n} of the
// answer", here and in a stream.
std::expected<std::vector<DbRow>, ErrorChain> fetch_sql_rows(const DbConnection& connection, const SqlText& sql);

// Rows as the server sends them; a failure arrives as an item, the last row too
// within the connection's call deadline. Dropping the stream
// abandons the rest of the result (its connection is closed, not reused).
class SqlRowStream {
 public:
  std::optional<std::expected<DbRow, ErrorChain>> next();

 private:
  friend std::expected<SqlRowStream, ErrorChain> fetch_sql_row_stream(const DbConnection&, const SqlText&);
  SqlRowStream(PoolLease lease, const DbConnection& connection) : lease_(std::move(lease)), connection_(&connection) {}
  PoolLease lease_;
  const DbConnection* connection_;
  std::size_t read_ = 0;  // rows read so far
  bool done_ = false;
};

std::expected<SqlRowStream, ErrorChain> fetch_sql_row_stream(const DbConnection& connection, const SqlText& sql);

}  // namespace kvq::market_data
