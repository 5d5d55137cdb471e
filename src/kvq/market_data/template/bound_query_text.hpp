#pragma once
// A query bound as the queries send it, in GraphQL variables and SQL templates: a
// block number as its digits, an instant as "YYYY-MM-DD HH:MM:SS UTC" with 3, 6 or 9
// fraction digits only when the sub-second part is not zero.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/template/template_value.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::market_data {

std::string time_query_text(sim::UtcTime t);
std::string bound_query_text(const BlockNumberOrTimestamp& bound);
std::optional<std::string> bound_query_text(const std::optional<BlockNumberOrTimestamp>& bound);

// A template's bound variable: `number_key` holding the block number, or `time_key`
// holding the instant's text, whichever the bound is; nothing for no bound.
// The variables of a query about one market at a bound: `market_address` (40 lower-case
// digits, no "0x") and `at_block` or `at`.
std::map<std::string, TemplateValue> market_at_variables(const Asset& market,
                                                         const std::optional<BlockNumberOrTimestamp>& at);

void add_bound_variable(std::map<std::string, TemplateValue>& context,
                        const std::optional<BlockNumberOrTimestamp>& bound, std::string_view number_key,
                        std::string_view time_key);

}  // namespace kvq::market_data
