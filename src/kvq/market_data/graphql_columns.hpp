#pragma once
// Column-wise GraphQL answers: one list per field, entry i of every list belonging to
// row i. Lists of unequal length are a malformed answer and refused, never cut to the
// shortest.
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

// The lists' common length, or "{root_field} columns of unequal length: {name}
// {length}, …" naming every list in the given order.
std::expected<std::size_t, ErrorChain> equal_column_length(std::string_view root_field,
                                                           std::initializer_list<ColumnLength> columns);

}  // namespace kvq::market_data
