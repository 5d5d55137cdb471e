#pragma once
// Column-wise GraphQL answers are refused when their columns differ in length, never
// cut to the shortest: "{root field} columns of unequal length: {member} {length}, …",
// the members in the order the query asks for them.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "kvq/base/error_chain.hpp"

namespace kvq::market_data {

using ColumnLength = std::pair<std::string_view, std::size_t>;

// Nothing when every column has the length of the first.
std::optional<ErrorChain> unequal_columns(std::string_view root_field, std::initializer_list<ColumnLength> columns);

}  // namespace kvq::market_data
