#pragma once
// One result row of either database, owned and tagged with its kind, and the typed
// read of its columns by position: each value kind accepts the SQL types listed in
// db_row_get.cpp and fails on any other with a column error.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/core/eth_address.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::market_data {

enum class DbKind : std::uint8_t { Postgres, StarRocks };

// What the client says of a column: PostgreSQL its type OID and name; the MySQL
// protocol its wire type and flags.
struct DbColumn {
  std::uint32_t type = 0;
  std::uint32_t flags = 0;  // MySQL protocol only (unsigned, binary)
  std::string type_name;    // as errors show it ("INT4", "BIGINT UNSIGNED")
};

struct DbRow {
  DbKind kind = DbKind::Postgres;
  std::shared_ptr<const std::vector<DbColumn>> columns;
  // One entry per column, absent for NULL. Byte strings hold their raw bytes.
  std::vector<std::optional<std::string>> values;
};

// A failed column read: the index is out of bounds, or the column at `index` has a
// type the kind does not accept, is NULL where the kind needs a value, or does not
// decode; or (`Value`) a column read well holds text the row's mapper cannot parse.
struct ColumnError {
  enum class Cause : std::uint8_t { OutOfBounds, Mismatch, UnexpectedNull, Decode, InvalidLength, Value };
  Cause cause;
  std::size_t index = 0;
  std::size_t column_count = 0;
  std::string detail;  // Mismatch, Decode and Value: what went wrong
  std::string to_string() const;
  friend bool operator==(const ColumnError&, const ColumnError&) = default;
};

// The value kinds of the typed read; `db_row_get<Kind>(row, index)`.
namespace kinds {
struct Text {
  using type = std::string;
};
struct BorrowedText {
  using type = std::string_view;
};
struct OptionalText {
  using type = std::optional<std::string>;
};
struct Bytes {
  using type = std::string;
};
struct BorrowedBytes {
  using type = std::string_view;
};
struct I16 {
  using type = std::int16_t;
};
struct I32 {
  using type = std::int32_t;
};
struct I64 {
  using type = std::int64_t;
};
struct OptionalI64 {
  using type = std::optional<std::int64_t>;
};
struct F64 {
  using type = double;
};
struct Decimal {
  using type = BigDecimal;
};
struct OptionalDecimal {
  using type = std::optional<BigDecimal>;
};
struct UtcDateTime {
  using type = sim::UtcTime;
};
struct Json {
  using type = serial::Value;
};
}  // namespace kinds

template <class Kind>
std::expected<typename Kind::type, ColumnError> db_row_get(const DbRow& row, std::size_t index);

// Reads the column at the cursor as an address (a byte string of at most 20 bytes,
// right-aligned) and advances the cursor, whether or not the read succeeds.
struct DbRowCursor {
  const DbRow& row;
  std::size_t position = 0;
};
std::expected<core::EthAddr, ColumnError> read_next_column(DbRowCursor& cursor);

}  // namespace kvq::market_data
