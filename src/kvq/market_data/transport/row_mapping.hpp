#pragma once
// The step every streaming SQL query runs on each item of its row stream: a database
// error or a row turned into the query's record by the family's mapper.
#include <expected>
#include <new>
#include <string>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/task_control.hpp"
#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/transport/sql_query.hpp"

namespace kvq::market_data {

// How the item's two failures read. Standard: a database error as it is, a mapper
// failure as "FaillibleIteratorError: {column error}". Exchanged (the all-tokens
// query): the other way round. Plain: both as they are.
enum class ItemErrors : std::uint8_t { Standard, Exchanged, Plain };

template <class Record>
using RowMapper = std::expected<Record, ColumnError> (*)(const DbRow&);

inline std::string faillible_iterator_error(const std::string& text) { return "FaillibleIteratorError: " + text; }

// Running out of memory while the mapper decodes the row is the error "out of memory
// decoding a row of {n} columns", in every wording.
template <class Record>
std::expected<Record, ErrorChain> map_sql_row_item(std::expected<DbRow, ErrorChain> item, RowMapper<Record> mapper,
                                                   ItemErrors errors = ItemErrors::Standard) {
  if (!item)
    return std::unexpected(errors != ItemErrors::Exchanged
                               ? std::move(item.error())
                               : ErrorChain(faillible_iterator_error(item.error().to_string())));
  try {
    auto record = mapper(*item);
    if (!record) {
      const std::string text = record.error().to_string();
      return std::unexpected(ErrorChain(errors == ItemErrors::Standard ? faillible_iterator_error(text) : text));
    }
    return std::move(*record);
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        ErrorChain("out of memory decoding a row of " + std::to_string(item->values.size()) + " columns"));
  }
}

// Every item of the stream mapped in order; the first failure ends the query, and a
// cancelled task ends it between two rows (TaskCancelled).
template <class Record>
std::expected<std::vector<Record>, ErrorChain> map_sql_rows(SqlRowStream& stream, RowMapper<Record> mapper,
                                                            ItemErrors errors = ItemErrors::Standard) {
  std::vector<Record> records;
  while (auto item = stream.next()) {
    throw_if_task_cancelled();
    auto record = map_sql_row_item<Record>(std::move(*item), mapper, errors);
    if (!record) return std::unexpected(std::move(record.error()));
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace kvq::market_data
