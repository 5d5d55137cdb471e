/*
 * Checks that the lists of a column-wise answer agree in length before anyone indexes across them
 * by row.
 */
#include "kvq/market_data/graphql_columns.hpp"

#include <fmt/format.h>

namespace kvq::market_data {

std::expected<std::size_t, ErrorChain> equal_column_length(std::string_view root_field,
                                                           std::initializer_list<ColumnLength> columns) {
  // No columns give 0; otherwise the first length is the reference, so 3, 3, 2 fails and the
  // message lists all three.
  const std::size_t n = columns.size() == 0 ? 0 : columns.begin()->length;
  bool equal = true;
  for (const ColumnLength& c : columns) equal = equal && c.length == n;
  if (equal) return n;
  std::string text = fmt::format("{} columns of unequal length: ", root_field);
  const char* separator = "";
  for (const ColumnLength& c : columns) {
    text += fmt::format("{}{} {}", separator, c.name, c.length);
    separator = ", ";
  }
  return std::unexpected(ErrorChain(std::move(text)));
}

}  // namespace kvq::market_data
