/*
 * Checks each column's length against the first one's and, when one differs, lists all the lengths
 * in a single error; an empty list counts as equal.
 */
#include "kvq/market_data/column_lengths.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kvq::market_data {

std::optional<ErrorChain> unequal_columns(std::string_view root_field, std::initializer_list<ColumnLength> columns) {
  if (columns.size() == 0 || std::all_of(columns.begin(), columns.end(),
                                         [&](const ColumnLength& c) { return c.second == columns.begin()->second; }))
    return std::nullopt;
  std::string text = fmt::format("{} columns of unequal length: ", root_field);
  for (const auto& [member, length] : columns) {
    // Elements are told apart by address, so a repeated member name still gets its separator.
    if (&member != &columns.begin()->first) text += ", ";
    text += fmt::format("{} {}", member, length);
  }
  return ErrorChain(std::move(text));
}

}  // namespace kvq::market_data
