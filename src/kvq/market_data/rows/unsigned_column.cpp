/*
 * Reads signed columns and hands each value to one shared sign check before casting it to the
 * unsigned type.
 */
#include "kvq/market_data/rows/unsigned_column.hpp"

#include <string>

#include "kvq/base/try.hpp"

namespace kvq::market_data {
namespace {

template <class Unsigned, class Signed>
std::expected<Unsigned, ColumnError> non_negative(Signed value, std::size_t index) {
  if (value < 0)
    return std::unexpected(
        ColumnError{ColumnError::Cause::Decode, index, 0, "out of range integral type conversion attempted"});
  // Both callers pair a signed type with the unsigned one of equal width, so a non-negative value
  // fits; a narrower Unsigned would need an upper check too.
  return static_cast<Unsigned>(value);
}

}  // namespace

std::expected<std::uint64_t, ColumnError> unsigned_i64_column(const DbRow& row, std::size_t index) {
  return non_negative<std::uint64_t>(KVQ_TRY(db_row_get<kinds::I64>(row, index)), index);
}

std::expected<std::uint32_t, ColumnError> unsigned_i32_column(const DbRow& row, std::size_t index) {
  return non_negative<std::uint32_t>(KVQ_TRY(db_row_get<kinds::I32>(row, index)), index);
}

}  // namespace kvq::market_data
