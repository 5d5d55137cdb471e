/*
 * Builds the SQL of a query from its StarRocks template, writes it to the debug log and returns it
 * with the connection it belongs to. The two prepare functions differ in how they choose the
 * connection; both pass the outcome to traced_request, which renders and logs. Logging comes after
 * rendering and before sending, so a statement the server rejects has already been offered to the
 * log, while one that fails to render has not.
 */
#include "kvq/market_data/transport/sql_request.hpp"

#include <utility>

#include "kvq/log/log.hpp"

namespace kvq::market_data {
namespace {

// A query named q with setup A and statement B reads "q request =", then "A;", then "B", each on
// its own line. The semicolon exists only in this text, since the two are sent separately.
std::string sql_request_text(std::string_view query_name, const SqlText& sql) {
  std::string text(query_name);
  text += " request =\n";
  if (!sql.setup.empty()) {
    text += sql.setup;
    text += ";\n";
  }
  text += sql.statement;
  text += '\n';
  return text;
}

std::expected<SqlRequest, ErrorChain> traced_request(std::expected<PreparedSql, ErrorChain> prepared,
                                                     std::map<std::string, TemplateValue> context,
                                                     std::string_view log_target, std::string_view query_name) {
  // The outcome of choosing a connection arrives unchecked, so both callers share this one exit
  // for its error.
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto sql = render_sql_template(*prepared, std::move(context));
  if (!sql) return std::unexpected(std::move(sql.error()));
  // The target is the query's, known only here at run time: no per-site callsite.
  if (log::enabled(log::Level::debug, log_target))
    log::event(log::Level::debug, log_target, sql_request_text(query_name, *sql));
  // The pointer leads to the caller's connection set, not into `prepared`, so the request stays
  // usable after `prepared` is gone, for as long as that set lives.
  return SqlRequest{prepared->connection, std::move(*sql)};
}

}  // namespace

std::expected<SqlRequest, ErrorChain> prepare_sql_request(const DbConnections& connections,
                                                          std::string_view starrocks_template,
                                                          std::map<std::string, TemplateValue> context,
                                                          std::string_view log_target, std::string_view query_name) {
  // The empty Postgres template keeps Postgres from being chosen: a set with Postgres alone fails
  // with "No matching DB driver for available SQL templates".
  return traced_request(run_sql_template(connections, "", starrocks_template), std::move(context), log_target,
                        query_name);
}

std::expected<SqlRequest, ErrorChain> prepare_starrocks_request(const DbConnections& connections,
                                                                std::string_view starrocks_template,
                                                                std::map<std::string, TemplateValue> context,
                                                                std::string_view log_target,
                                                                std::string_view query_name) {
  // Profiling is off on this path, so the setup is empty and the log shows the statement alone.
  return traced_request(run_starrocks_template(connections, starrocks_template), std::move(context), log_target,
                        query_name);
}

std::expected<std::vector<DbRow>, ErrorChain> fetch_sql_request_rows(const DbConnections& connections,
                                                                     std::string_view starrocks_template,
                                                                     std::map<std::string, TemplateValue> context,
                                                                     std::string_view log_target,
                                                                     std::string_view query_name) {
  auto request = prepare_sql_request(connections, starrocks_template, std::move(context), log_target, query_name);
  if (!request) return std::unexpected(std::move(request.error()));
  return fetch_sql_rows(*request->connection, request->sql);
}

}  // namespace kvq::market_data
