/*
 * Takes a query from its SQL templates to rows: a connection is picked and its template
 * registered, the template is rendered into a setup text and a statement, and both are sent on one
 * leased session. The rows come back collected in a vector or one by one through SqlRowStream.
 * PreparedSql and SqlRowStream hold plain pointers to a DbConnection, so the connection must
 * outlive them. Failures travel as ErrorChain values, and running out of memory while a row is
 * read becomes one as well.
 */
#include "kvq/market_data/transport/sql_query.hpp"

#include <fmt/format.h>

#include <new>

namespace kvq::market_data {
namespace {

constexpr std::string_view kProfilingSetup = "SET enable_profile = true";

TextEscaping escaping_for(DbKind kind) {
  return kind == DbKind::Postgres ? TextEscaping::Postgres : TextEscaping::MySql;
}

std::expected<PreparedSql, ErrorChain> prepare(const DbConnection& c, std::string_view source, bool profiling) {
  PreparedSql p{&c, TemplateEngine(escaping_for(c.kind)), profiling};
  // A template the engine refuses is reported here, before any session is acquired.
  if (auto added = p.engine.add_template(kSqlTemplateName, source); !added) return std::unexpected(added.error());
  return p;
}

// Acquires a connection and sends the setup statement (its rows read and dropped)
// and then the statement, all within the connection's call. A server that the connection's version
// probe could not reach is not waited on again: the probe's failure is the answer.
std::expected<PoolLease, ErrorChain> start(const DbConnection& c, const SqlText& sql) {
  const CallDeadline& call = c.call;
  if (c.unreachable) return std::unexpected(*c.unreachable);
  auto lease = c.pool->acquire(call);
  if (!lease) return std::unexpected(lease.error());
  // An empty setup means there is nothing to send first; render_sql_template fills it only when
  // profiling is on.
  if (!sql.setup.empty()) {
    if (auto s = (*lease)->start_query(sql.setup, call); !s) return std::unexpected(s.error());
    // The setup's result is read to its end before the statement goes out on the same session. A
    // failure among its rows ends the call, and the statement is not sent.
    while (auto row = (*lease)->next_row(call))
      if (!*row) return std::unexpected(row->error());
  }
  if (auto s = (*lease)->start_query(sql.statement, call); !s) return std::unexpected(s.error());
  return lease;
}

// "{server} {host}:{port}: out of memory reading row {number} of the answer".
ErrorChain row_out_of_memory(const DbConnection& c, std::size_t number) {
  return ErrorChain(fmt::format("{}: out of memory reading row {} of the answer",
                                service_text(db_service(c.kind, c.descriptor)), number));
}

}  // namespace

std::expected<PreparedSql, ErrorChain> run_sql_template(const DbConnections& set, std::string_view postgres_template,
                                                        std::string_view starrocks_template) {
  if (!set.starrocks && !set.postgres) return std::unexpected(ErrorChain("No analytical database is available"));
  // An empty template means the query has no text for that server. With both servers present and
  // an empty StarRocks template, the Postgres one is used; with StarRocks alone and only a
  // Postgres template, neither line matches and the last error is returned.
  if (set.starrocks && !starrocks_template.empty()) return prepare(*set.starrocks, starrocks_template, set.profiling);
  if (set.postgres && !postgres_template.empty()) return prepare(*set.postgres, postgres_template, false);
  return std::unexpected(ErrorChain("No matching DB driver for available SQL templates"));
}

std::expected<PreparedSql, ErrorChain> run_starrocks_template(const DbConnections& set,
                                                              std::string_view starrocks_template) {
  if (!set.starrocks) return std::unexpected(ErrorChain("StarRocks driver is not available"));
  return prepare(*set.starrocks, starrocks_template, false);
}

std::expected<SqlText, ErrorChain> render_sql_template(const PreparedSql& prepared,
                                                       std::map<std::string, TemplateValue> context) {
  const DbConnection& c = *prepared.connection;
  // A database name is an identifier, so it is quoted by the server's own rules and then passed as
  // a SQL fragment rather than as a text value. A name that cannot be quoted stops the rendering.
  auto database = quote_sql_identifier(c.database(), escaping_for(c.kind));
  if (!database) return std::unexpected(ErrorChain(database.error()).context("invalid database name"));
  context.insert_or_assign("database", TemplateValue::sql_fragment(*database));
  serial::Value version = serial::Value::object();
  version.insert("provider", serial::Value::text(c.version.provider));
  version.insert("id", serial::Value::text(c.version.id));
  context.insert_or_assign("db_version", TemplateValue::of(std::move(version)));
  auto text = prepared.engine.render(kSqlTemplateName, std::move(context));
  if (!text) return std::unexpected(text.error());
  return SqlText{prepared.profiling ? std::string(kProfilingSetup) : std::string(), std::move(*text)};
}

std::expected<std::vector<DbRow>, ErrorChain> fetch_sql_rows(const DbConnection& connection, const SqlText& sql) {
  auto lease = start(connection, sql);
  if (!lease) return std::unexpected(lease.error());
  std::vector<DbRow> rows;
  try {  // a session left in the middle of its result is closed, not lent again
    while (auto row = (*lease)->next_row(connection.call)) {
      if (!*row) return std::unexpected(row->error());
      rows.push_back(std::move(**row));
    }
  } catch (const std::bad_alloc&) {
    // The row being read is one past those kept: with 2 rows stored, the message names row 3.
    return std::unexpected(row_out_of_memory(connection, rows.size() + 1));
  }
  return rows;
}

std::expected<SqlRowStream, ErrorChain> fetch_sql_row_stream(const DbConnection& connection, const SqlText& sql) {
  auto lease = start(connection, sql);
  if (!lease) return std::unexpected(lease.error());
  // The lease moves into the stream, so the session stays taken for as long as the stream lives.
  // Both statements have been started by now, and their start failures were returned above.
  return SqlRowStream(std::move(*lease), connection);
}

std::optional<std::expected<DbRow, ErrorChain>> SqlRowStream::next() {
  // Once the end or a failure has been delivered, later calls answer without touching the session.
  if (done_) return std::nullopt;
  std::optional<std::expected<DbRow, ErrorChain>> item;
  try {
    item = lease_->next_row(connection_->call);
  } catch (const std::bad_alloc&) {
    // read_ is raised only further down, so the row in progress is read_ + 1: the first call
    // reports row 1.
    item = std::unexpected(row_out_of_memory(*connection_, read_ + 1));
  }
  // The end of the rows and a failed row both finish the stream. The failure itself is still
  // handed out once, and the call after it returns nothing.
  if (!item || !*item) done_ = true;
  ++read_;
  return item;
}

}  // namespace kvq::market_data
