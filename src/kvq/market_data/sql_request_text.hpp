#pragma once
// The text of a query's SQL trace event: "{query} request =", a line feed, the SQL
// as it is run (the profiling switch first, when there is one) and a line feed.
#include <string>
#include <string_view>

#include "kvq/market_data/sql_query.hpp"

namespace kvq::market_data {

std::string sql_request_text(std::string_view query_name, const SqlText& sql);

}  // namespace kvq::market_data
