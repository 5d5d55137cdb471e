#include "kvq/market_data/rows/db_row.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "kvq/serial/json.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

std::string show(const std::string& s) { return s; }
std::string show(std::string_view s) { return std::string(s); }
std::string show(std::int64_t x) { return std::to_string(x); }
std::string show(double x) { return fmt::format("{}", x); }
std::string show(const BigDecimal& d) { return d.to_string(); }
std::string show(const sim::UtcTime& t) { return sim::to_rfc3339(t); }
std::string show(const serial::Value& v) { return *serial::write_json(v); }
template <class T>
std::string show(const std::optional<T>& x) {
  return x ? show(*x) : "None";
}

using Reader = std::string (*)(const DbRow&, std::size_t);
template <class Kind>
std::string read(const DbRow& row, std::size_t i) {
  auto v = db_row_get<Kind>(row, i);
  if (!v) return "error: " + v.error().to_string();
  if constexpr (std::is_integral_v<typename Kind::type>)
    return show(static_cast<std::int64_t>(*v));
  else
    return show(*v);
}

std::vector<DbRow> rows_of(DbKind kind, const std::string& sql) {
  auto c = connect_database(*test::server(kind), kind);
  EXPECT_TRUE(c);
  auto rows = fetch_sql_rows(*c, SqlText{"", sql});
  EXPECT_TRUE(rows) << rows.error().to_string();
  return rows ? std::move(*rows) : std::vector<DbRow>{};
}

struct ColumnCase {
  std::size_t column;
  Reader read;
  std::string value;  // read from the first row
  std::string null;   // read from the second row (all NULL)
};

const std::string kNull = "unexpected null; try decoding as an optional value";
std::string mismatch(std::size_t column, std::string_view detail) {
  return fmt::format("error: error occurred while decoding column {}: mismatched types; {}", column, detail);
}
std::string null_error(std::size_t column) {
  return fmt::format("error: error occurred while decoding column {}: {}", column, kNull);
}

void check(DbKind kind, const std::vector<ColumnCase>& cases) {
  const auto rows = rows_of(kind, "SELECT * FROM kinds ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(rows[0], c.column), c.value) << "column " << c.column;
    EXPECT_EQ(c.read(rows[1], c.column), c.null) << "column " << c.column << " (NULL)";
  }
}

TEST(DbRowGet, PostgresColumnMatrix) {
  KVQ_REQUIRE_SERVERS();
  using namespace kinds;
  check(DbKind::Postgres,
        {
            {1, read<Text>, "héllo", null_error(1)},
            {2, read<BorrowedText>, "var", null_error(2)},
            {3, read<OptionalText>, "ab  ", "None"},
            {4, read<Text>, "nm", null_error(4)},
            {5, read<Text>, "CiText", null_error(5)},
            {6, read<Text>, mismatch(6, "Text is not compatible with SQL type BYTEA"), null_error(6)},
            {6, read<Bytes>, "\x01\x02\xff", null_error(6)},
            {1, read<Bytes>, mismatch(1, "Bytes is not compatible with SQL type TEXT"), null_error(1)},
            {7, read<I16>, "-32768", null_error(7)},
            {8, read<I32>, "-2147483648", null_error(8)},
            {8, read<I64>, mismatch(8, "I64 is not compatible with SQL type INT4"), null_error(8)},
            {9, read<I64>, "9223372036854775807", null_error(9)},
            {9, read<OptionalI64>, "9223372036854775807", "None"},
            {7, read<I32>, mismatch(7, "I32 is not compatible with SQL type INT2"), null_error(7)},
            {10, read<F64>, "1.5", null_error(10)},
            {11, read<F64>, mismatch(11, "F64 is not compatible with SQL type FLOAT4"), null_error(11)},
            {12, read<Decimal>, "-123456789012345678901234567890.000123", null_error(12)},
            {12, read<OptionalDecimal>, "-123456789012345678901234567890.000123", "None"},
            {13, read<UtcDateTime>, "2023-08-25T22:00:00.500Z", null_error(13)},
            {14, read<UtcDateTime>, mismatch(14, "UtcDateTime is not compatible with SQL type TIMESTAMP"),
             null_error(14)},
            {15, read<Json>, R"({"a":null,"b":[1,2.5]})", null_error(15)},
            {16, read<Json>, R"({"k":"v"})", null_error(16)},
            {1, read<Json>, mismatch(1, "Json is not compatible with SQL type TEXT"), null_error(1)},
            {17, read<UtcDateTime>, mismatch(17, "UtcDateTime is not compatible with SQL type DATE"), null_error(17)},
            {19, read<Text>, "error: column index out of bounds: the len is 19, but the index is 19",
             "error: column index out of bounds: the len is 19, but the index is 19"},
        });
}

TEST(DbRowGet, MySqlColumnMatrix) {
  KVQ_REQUIRE_SERVERS();
  using namespace kinds;
  check(DbKind::StarRocks,
        {
            {1, read<Text>, "héllo", null_error(1)},
            {2, read<BorrowedText>, "ab", null_error(2)},
            {3, read<OptionalText>, "text", "None"},
            {4, read<Text>, mismatch(4, "Text is not compatible with SQL type BLOB"), null_error(4)},
            {4, read<Bytes>, "blob", null_error(4)},
            {5, read<Text>, mismatch(5, "Text is not compatible with SQL type VARBINARY"), null_error(5)},
            {5, read<BorrowedBytes>, "\x01\x02\xff", null_error(5)},
            {1, read<Bytes>, "héllo", null_error(1)},
            {6, read<I16>, "-128", null_error(6)},
            {9, read<I16>,
             "error: error occurred while decoding column 9: value -2147483648 does not fit in a 16-bit integer",
             null_error(9)},
            {9, read<I64>, "-2147483648", null_error(9)},
            {8, read<I32>, "-8388608", null_error(8)},
            {10, read<I64>, "9223372036854775807", null_error(10)},
            {10, read<OptionalI64>, "9223372036854775807", "None"},
            {11, read<I64>, mismatch(11, "I64 is not compatible with SQL type BIGINT UNSIGNED"), null_error(11)},
            {11, read<I16>, mismatch(11, "I16 is not compatible with SQL type BIGINT UNSIGNED"), null_error(11)},
            {12, read<F64>, "1.5", null_error(12)},
            {13, read<F64>, "2.5", null_error(13)},
            {14, read<Decimal>, "-1234567890123456789012345678901234.000123", null_error(14)},
            {14, read<OptionalDecimal>, "-1234567890123456789012345678901234.000123", "None"},
            {15, read<UtcDateTime>, "2023-08-26T00:00:00Z", null_error(15)},
            {16, read<UtcDateTime>, "2023-08-26T00:00:00.500Z", null_error(16)},
            {17, read<UtcDateTime>, mismatch(17, "UtcDateTime is not compatible with SQL type DATE"), null_error(17)},
            {18, read<Json>, R"({"a":null,"b":[1,2.5]})", null_error(18)},
            {19, read<Text>, "b", null_error(19)},
            {12, read<Text>, mismatch(12, "Text is not compatible with SQL type FLOAT"), null_error(12)},
            {20, read<Text>, "error: column index out of bounds: the len is 20, but the index is 20",
             "error: column index out of bounds: the len is 20, but the index is 20"},
        });
}

// Addresses are byte strings of at most 20 bytes, placed right-aligned.
TEST(DbRowGet, ReadsAddressesRightAligned) {
  KVQ_REQUIRE_SERVERS();
  for (DbKind kind : {DbKind::Postgres, DbKind::StarRocks}) {
    const auto rows = rows_of(kind, "SELECT id, a FROM addresses ORDER BY id");
    ASSERT_EQ(rows.size(), 5u);
    const std::string expected[] = {
        "error: error occurred while decoding column 1: " + kNull,                                     // NULL
        "0x0000000000000000000000000000000000000000",                                                  // empty
        "0x0002030405060708090a0b0c0d0e0f1011121314",                                                  // 19 bytes
        "0x0102030405060708090a0b0c0d0e0f1011121314",                                                  // 20 bytes
        "error: error occurred while decoding column 1: input string has an invalid number of bytes",  // 21
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      DbRowCursor cursor{rows[i], 1};
      auto a = read_next_column(cursor);
      EXPECT_EQ(a ? a->to_string() : "error: " + a.error().to_string(), expected[i]) << i;
      EXPECT_EQ(cursor.position, 2u);
    }
  }
  // An address kept as its 42-character text is not an address column.
  const auto text = rows_of(DbKind::StarRocks, "SELECT t FROM addresses WHERE id = 20");
  DbRowCursor cursor{text.at(0), 0};
  auto a = read_next_column(cursor);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().cause, ColumnError::Cause::InvalidLength);
}

}  // namespace
}  // namespace kvq::market_data
