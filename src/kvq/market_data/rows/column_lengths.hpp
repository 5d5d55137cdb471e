#pragma once
// The one check every column-wise GraphQL answer passes before its columns become
// rows: all columns must be as long as the first. A malformed answer is refused
// with every column's length, never cut to the shortest, so no row is lost silently.
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <string_view>

#include "kvq/base/error_chain.hpp"

namespace kvq::market_data {

struct ColumnLength {
  std::string_view name;
  std::size_t length;
};

// The common length, or "{root_field} columns of unequal length: {name} {length}, …"
// with the columns in query order.
std::expected<std::size_t, ErrorChain> equal_column_length(std::string_view root_field,
                                                           std::initializer_list<ColumnLength> columns);

}  // namespace kvq::market_data
