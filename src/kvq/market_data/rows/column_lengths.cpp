/*
 * Checks that the columns of a GraphQL answer are equally long and returns that length, or an
 * error that lists them all.
 */
#include "kvq/market_data/rows/column_lengths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace kvq::market_data {

std::expected<std::size_t, ErrorChain> equal_column_length(std::string_view root_field,
                                                           std::initializer_list<ColumnLength> columns) {
  // An empty list has no first element to read, so it counts as length 0 and passes.
  const std::size_t n = columns.size() == 0 ? 0 : columns.begin()->length;
  if (std::ranges::all_of(columns, [n](const ColumnLength& c) { return c.length == n; })) return n;
  std::string text = fmt::format("{} columns of unequal length: ", root_field);
  // Empty for the first column and ", " afterwards, so lengths 3 and 2 for columns a and b end the
  // message with "a 3, b 2".
  const char* separator = "";
  for (const auto& c : columns) {
    text += fmt::format("{}{} {}", separator, c.name, c.length);
    separator = ", ";
  }
  return std::unexpected(ErrorChain(std::move(text)));
}

}  // namespace kvq::market_data
