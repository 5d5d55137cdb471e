/*
 * Reads one column of a fetched database row as a typed C++ value, for PostgreSQL and MySQL alike.
 * A db_row_get specialization hands its table of accepted column types and a decoder to required
 * or optional; these call raw for the index and type checks, deal with NULL, then run the decoder
 * on the stored string. A failure at any step comes back as a ColumnError, which to_string turns
 * into a message. The borrowed kinds return views into the row's own strings, so the row has to
 * outlive them. read_next_column builds on the same path to read addresses one column after
 * another.
 */
#include <fmt/format.h>

#include <mysql.h>
#include <charconv>
#include <cmath>

#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/message_excerpt.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::market_data {
namespace {

// PostgreSQL type OIDs (fixed by the server's catalogue).
namespace oid {
constexpr std::uint32_t kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kJson = 114,
                        kFloat8 = 701, kUnknown = 705, kBpchar = 1042, kVarchar = 1043, kTimestamptz = 1184,
                        kNumeric = 1700, kJsonb = 3802;
}

// Whether a MySQL column that carries BINARY_FLAG is taken. PostgreSQL columns are judged without
// it.
enum class Binary : std::uint8_t { Refused, Allowed };

// Which column types a value kind accepts on each database.
struct Accepts {
  std::initializer_list<std::uint32_t> postgres;
  // citext is matched by its type name: it comes from an extension, so its OID differs between
  // databases and cannot stand in the list.
  bool postgres_citext = false;
  std::initializer_list<std::uint32_t> mysql;
  Binary binary = Binary::Allowed;
  // Refuses MySQL columns declared UNSIGNED, whatever value the row holds.
  bool signed_only = false;
};

constexpr std::initializer_list<std::uint32_t> kPgText = {oid::kText, oid::kVarchar, oid::kBpchar, oid::kName,
                                                          oid::kUnknown};
// MySQL reports TEXT and BLOB columns under the same type codes, so one list serves both kText and
// kBytes; BINARY_FLAG is what tells them apart.
constexpr std::initializer_list<std::uint32_t> kMyText = {
    MYSQL_TYPE_VARCHAR, MYSQL_TYPE_VAR_STRING,  MYSQL_TYPE_STRING,    MYSQL_TYPE_TINY_BLOB,
    MYSQL_TYPE_BLOB,    MYSQL_TYPE_MEDIUM_BLOB, MYSQL_TYPE_LONG_BLOB, MYSQL_TYPE_ENUM};
// All integer widths are listed together because the column's width does not decide the outcome:
// integer() checks the value itself. A BIGINT column holding 7 reads as I16, one holding 40000
// fails to decode.
constexpr std::initializer_list<std::uint32_t> kMyInt = {MYSQL_TYPE_TINY, MYSQL_TYPE_SHORT, MYSQL_TYPE_INT24,
                                                         MYSQL_TYPE_LONG, MYSQL_TYPE_LONGLONG};

const Accepts kText{kPgText, true, kMyText, Binary::Refused};
// On MySQL the text columns are accepted here too, with or without BINARY_FLAG; on PostgreSQL
// nothing but bytea is.
const Accepts kBytes{{oid::kBytea}, false, kMyText, Binary::Allowed};
const Accepts kInt2{{oid::kInt2}, false, kMyInt, Binary::Allowed, true};
const Accepts kInt4{{oid::kInt4}, false, kMyInt, Binary::Allowed, true};
const Accepts kInt8{{oid::kInt8}, false, kMyInt, Binary::Allowed, true};
const Accepts kFloat{{oid::kFloat8}, false, {MYSQL_TYPE_FLOAT, MYSQL_TYPE_DOUBLE}};
const Accepts kDecimal{{oid::kNumeric}, false, {MYSQL_TYPE_DECIMAL, MYSQL_TYPE_NEWDECIMAL}};
// A PostgreSQL timestamp without time zone is a mismatch, while both MySQL types are taken and
// later read as UTC.
const Accepts kDateTime{{oid::kTimestamptz}, false, {MYSQL_TYPE_TIMESTAMP, MYSQL_TYPE_DATETIME}};
// On MySQL a document may also sit in an ordinary text or blob column; whether it is JSON is then
// settled by the parser in db_row_get.
const Accepts kJson{
    {oid::kJson, oid::kJsonb},
    false,
    {MYSQL_TYPE_JSON, MYSQL_TYPE_VARCHAR, MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_STRING, MYSQL_TYPE_TINY_BLOB,
     MYSQL_TYPE_BLOB, MYSQL_TYPE_MEDIUM_BLOB, MYSQL_TYPE_LONG_BLOB, MYSQL_TYPE_ENUM}};

bool contains(std::initializer_list<std::uint32_t> list, std::uint32_t x) {
  for (auto y : list)
    if (y == x) return true;
  return false;
}

// For PostgreSQL the OID or the citext name decides alone. For MySQL the type must be listed, and
// the two flag rules can still refuse it afterwards.
bool accepted(const Accepts& a, DbKind kind, const DbColumn& c) {
  if (kind == DbKind::Postgres) return contains(a.postgres, c.type) || (a.postgres_citext && c.type_name == "citext");
  if (c.type == MYSQL_TYPE_NULL) return true;
  if (!contains(a.mysql, c.type)) return false;
  if (a.binary == Binary::Refused && (c.flags & BINARY_FLAG) != 0) return false;
  return !(a.signed_only && (c.flags & UNSIGNED_FLAG) != 0);
}

// Leaves the column count at 0, since to_string prints it for OutOfBounds alone, and raw builds
// that error itself.
ColumnError error(ColumnError::Cause cause, std::size_t index, std::string detail = {}) {
  return ColumnError{cause, index, 0, std::move(detail)};
}

// The raw value of a column that passed the checks, or absent for NULL.
std::expected<const std::optional<std::string>*, ColumnError> raw(const DbRow& row, std::size_t index, const Accepts& a,
                                                                  std::string_view kind_name) {
  // Checked before any element is touched. The size tested is that of values, so columns must
  // describe at least as many entries.
  if (index >= row.values.size())
    return std::unexpected(ColumnError{ColumnError::Cause::OutOfBounds, index, row.values.size(), {}});
  const DbColumn& c = (*row.columns)[index];
  const auto& value = row.values[index];
  // The type is checked only when a value is present. A NULL in a column of the wrong type is
  // therefore no mismatch: required reports it as an unexpected null and optional as an empty
  // result.
  if (value && !accepted(a, row.kind, c))
    return std::unexpected(error(ColumnError::Cause::Mismatch, index,
                                 fmt::format("{} is not compatible with SQL type {}", kind_name, c.type_name)));
  // Points into the row, not at a copy; the view decoders depend on that.
  return &value;
}

// Runs raw, then refuses NULL, then decodes. T must be what decode yields on success, and decode
// reports failure as a plain string, which gains the column index here.
template <class T>
std::expected<T, ColumnError> required(const DbRow& row, std::size_t index, const Accepts& a, std::string_view name,
                                       auto decode) {
  auto v = raw(row, index, a, name);
  if (!v) return std::unexpected(v.error());
  const std::optional<std::string>& value = **v;
  if (!value) return std::unexpected(error(ColumnError::Cause::UnexpectedNull, index));
  std::expected<T, std::string> x = decode(*value);
  if (!x) return std::unexpected(error(ColumnError::Cause::Decode, index, std::move(x.error())));
  return std::move(*x);
}

// The same steps as required, except that NULL is a successful empty result. A bad index, a wrong
// type or undecodable text still fails.
template <class T>
std::expected<std::optional<T>, ColumnError> optional(const DbRow& row, std::size_t index, const Accepts& a,
                                                      std::string_view name, auto decode) {
  auto v = raw(row, index, a, name);
  if (!v) return std::unexpected(v.error());
  const std::optional<std::string>& value = **v;
  if (!value) return std::optional<T>();
  std::expected<T, std::string> x = decode(*value);
  if (!x) return std::unexpected(error(ColumnError::Cause::Decode, index, std::move(x.error())));
  return std::optional<T>(std::move(*x));
}

// Returns a view of s itself once the UTF-8 check has passed, so s must be the row's string and
// not a temporary.
std::expected<std::string_view, std::string> text_of(const std::string& s) {
  if (auto bad = serial::utf8_error(s)) return std::unexpected(*bad);
  return std::string_view(s);
}
std::expected<std::string, std::string> owned_text(const std::string& s) {
  auto t = text_of(s);
  if (!t) return std::unexpected(t.error());
  return std::string(*t);
}
// Takes the bytes as the row holds them: no UTF-8 check and no unescaping, so neither byte decoder
// can fail.
std::expected<std::string_view, std::string> bytes_of(const std::string& s) { return std::string_view(s); }
std::expected<std::string, std::string> owned_bytes(const std::string& s) { return s; }

// The values a database returns are quoted with no credential to mask: its login is a
// handshake of its own, and no text of a statement carries the password.
const serial::Secrets& kRowCredentials = serial::Secrets::none();

// Builds the decoder for one integer width. The text is parsed as 64 bits first and then compared
// with Int's range, which gives an out-of-range value its own message: "40000" as I16 yields
// "value 40000 does not fit in a 16-bit integer".
template <class Int>
auto integer() {
  return [](const std::string& s) -> std::expected<Int, std::string> {
    std::int64_t x = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    // from_chars stops quietly at the first character it cannot use, so "12a" would read as 12
    // without the end test. Text beyond 64 bits sets ec and is reported as invalid too.
    if (ec != std::errc() || end != s.data() + s.size())
      return std::unexpected("invalid integer " + serial::quoted_for_message(s, kRowCredentials));
    if (x < std::numeric_limits<Int>::min() || x > std::numeric_limits<Int>::max())
      return std::unexpected(fmt::format("value {} does not fit in a {}-bit integer", x, 8 * sizeof(Int)));
    return static_cast<Int>(x);
  };
}

// The special spellings are compared first, then from_chars must consume the whole text. A
// magnitude a double cannot hold, such as "1e999", is an error and does not become infinity.
std::expected<double, std::string> float_of(const std::string& s) {
  if (s == "NaN") return std::nan("");
  if (s == "Infinity" || s == "inf") return HUGE_VAL;
  if (s == "-Infinity" || s == "-inf") return -HUGE_VAL;
  double x = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (ec != std::errc() || end != s.data() + s.size())
    return std::unexpected("invalid number " + serial::quoted_for_message(s, kRowCredentials));
  return x;
}

// Keeps the digits and scale exactly. PostgreSQL's numeric NaN has no such form: parse finds no
// digit in it, and the column fails to decode.
std::expected<BigDecimal, std::string> decimal_of(const std::string& s) {
  return BigDecimal::parse(s, kRowCredentials);
}

// "2023-08-26 00:00:00.5+00" (PostgreSQL in UTC) or "2023-08-26 00:00:00.500000" (a
// MySQL wall clock, taken as UTC).
std::expected<sim::UtcTime, std::string> instant_of(const std::string& s) {
  // Works on a copy so that the error below quotes the text as the database sent it.
  std::string text = s;
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  // The search starts after the seconds, because the date's own hyphens at 4 and 7 would match. In
  // "2023-08-26 00:00:00.5+00" the sign is at 21 of 24 characters, which leaves 3, so ":00" is
  // added to complete the offset. Text shorter than 19 characters finds no sign, gets a "Z" and is
  // left for the parser to judge.
  const auto zone = text.find_first_of("+-", 19);
  if (zone == std::string::npos) {
    text += 'Z';
  } else if (text.size() - zone == 3) {
    text += ":00";
  }
  auto t = sim::parse_rfc3339(text);
  if (!t) return std::unexpected("invalid date-time " + serial::quoted_for_message(s, kRowCredentials));
  return *t;
}

}  // namespace

// detail is printed for Mismatch, Decode and Value; the Value message names no column.
std::string ColumnError::to_string() const {
  switch (cause) {
    case Cause::OutOfBounds:
      return fmt::format("column index out of bounds: the len is {}, but the index is {}", column_count, index);
    case Cause::Mismatch:
      return fmt::format("error occurred while decoding column {}: mismatched types; {}", index, detail);
    case Cause::UnexpectedNull:
      return fmt::format("error occurred while decoding column {}: unexpected null; try decoding as an optional value",
                         index);
    case Cause::Decode: return fmt::format("error occurred while decoding column {}: {}", index, detail);
    case Cause::InvalidLength:
      return fmt::format("error occurred while decoding column {}: input string has an invalid number of bytes", index);
    case Cause::Value: return fmt::format("error occurred while decoding: {}", detail);
  }
  return {};
}

// Defines one specialization per line below. KIND is also stringized into the mismatch message, as
// in "I64 is not compatible with SQL type text", so renaming a kind changes that text. FORM's
// template argument has to agree with kinds::KIND::type and with what DECODE returns.
#define KVQ_ROW_GET(KIND, ACCEPTS, DECODE, FORM)                                                               \
  template <>                                                                                                  \
  std::expected<kinds::KIND::type, ColumnError> db_row_get<kinds::KIND>(const DbRow& row, std::size_t index) { \
    return FORM(row, index, ACCEPTS, #KIND, DECODE);                                                           \
  }

// clang-format off
KVQ_ROW_GET(Text,            kText,     owned_text,                 required<std::string>)
KVQ_ROW_GET(BorrowedText,    kText,     text_of,                    required<std::string_view>)
KVQ_ROW_GET(OptionalText,    kText,     owned_text,                 optional<std::string>)
KVQ_ROW_GET(Bytes,           kBytes,    owned_bytes,                required<std::string>)
KVQ_ROW_GET(BorrowedBytes,   kBytes,    bytes_of,                   required<std::string_view>)
KVQ_ROW_GET(I16,             kInt2,     integer<std::int16_t>(),    required<std::int16_t>)
KVQ_ROW_GET(I32,             kInt4,     integer<std::int32_t>(),    required<std::int32_t>)
KVQ_ROW_GET(I64,             kInt8,     integer<std::int64_t>(),    required<std::int64_t>)
KVQ_ROW_GET(OptionalI64,     kInt8,     integer<std::int64_t>(),    optional<std::int64_t>)
KVQ_ROW_GET(F64,             kFloat,    float_of,                   required<double>)
KVQ_ROW_GET(Decimal,         kDecimal,  decimal_of,                 required<BigDecimal>)
KVQ_ROW_GET(OptionalDecimal, kDecimal,  decimal_of,                 optional<BigDecimal>)
KVQ_ROW_GET(UtcDateTime,     kDateTime, instant_of,                 required<sim::UtcTime>)
// clang-format on
#undef KVQ_ROW_GET

// JSON documents keep their objects sorted by key, as every free-form value does.
template <>
std::expected<serial::Value, ColumnError> db_row_get<kinds::Json>(const DbRow& row, std::size_t index) {
  // Follows the steps of required by hand, as the parser takes options and fails with an error
  // object whose text has to be extracted.
  auto v = raw(row, index, kJson, "Json");
  if (!v) return std::unexpected(v.error());
  const std::optional<std::string>& value = **v;
  if (!value) return std::unexpected(error(ColumnError::Cause::UnexpectedNull, index));
  serial::JsonReadOptions sorted;
  sorted.sort_objects = true;
  auto parsed = serial::read_json(*value, sorted);
  if (!parsed) return std::unexpected(error(ColumnError::Cause::Decode, index, parsed.error().text()));
  return std::move(*parsed);
}

// Reads the column at the cursor as an address. The position moves on before the read, so after a
// failure the cursor already stands at the following column.
std::expected<core::EthAddr, ColumnError> read_next_column(DbRowCursor& cursor) {
  const std::size_t index = cursor.position++;
  auto bytes = db_row_get<kinds::BorrowedBytes>(cursor.row, index);
  if (!bytes) return std::unexpected(bytes.error());
  // Must precede the copy: with more than 20 bytes the start computed below would lie before the
  // array.
  if (bytes->size() > 20) return std::unexpected(error(ColumnError::Cause::InvalidLength, index));
  core::EthAddr::Bytes out{};
  // Aligns the value to the right over zeros: 18 bytes fill places 2 to 19 and leave 0 and 1 zero.
  // An empty value gives the all-zero address.
  std::copy(bytes->begin(), bytes->end(), out.end() - static_cast<std::ptrdiff_t>(bytes->size()));
  return core::EthAddr(out);
}

}  // namespace kvq::market_data
