#pragma once
// A query bound as the queries send it, in GraphQL variables and SQL templates: a
// block number as its digits, an instant as "YYYY-MM-DD HH:MM:SS UTC" with 3, 6 or 9
// fraction digits only when the sub-second part is not zero.
#include <string>

#include "kvq/market_data/cache/query_arguments.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::market_data {

std::string time_query_text(sim::UtcTime t);
std::string bound_query_text(const BlockNumberOrTimestamp& bound);

}  // namespace kvq::market_data
