#pragma once
// A query's SQL request: its StarRocks template rendered with the query's variables on
// the connection run_sql_template chooses, and traced at debug level under the query's
// log target as "{query} request =", a line feed, the SQL as it is run (the profiling
// switch first, when there is one) and a line feed.
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/template/template_value.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"

namespace kvq::market_data {

struct SqlRequest {
  const DbConnection* connection;
  SqlText sql;
};

std::expected<SqlRequest, ErrorChain> prepare_sql_request(const DbConnections& connections,
                                                          std::string_view starrocks_template,
                                                          std::map<std::string, TemplateValue> context,
                                                          std::string_view log_target, std::string_view query_name);

// The same on the StarRocks connection alone ("StarRocks driver is not available"
// without one), never with the profiling switch.
std::expected<SqlRequest, ErrorChain> prepare_starrocks_request(const DbConnections& connections,
                                                                std::string_view starrocks_template,
                                                                std::map<std::string, TemplateValue> context,
                                                                std::string_view log_target,
                                                                std::string_view query_name);

// The request prepared as above, then run; its rows all at once.
std::expected<std::vector<DbRow>, ErrorChain> fetch_sql_request_rows(const DbConnections& connections,
                                                                     std::string_view starrocks_template,
                                                                     std::map<std::string, TemplateValue> context,
                                                                     std::string_view log_target,
                                                                     std::string_view query_name);

}  // namespace kvq::market_data
