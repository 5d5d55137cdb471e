#pragma once
// How outside text enters SQL: the templates supply their own quotes ('{{ symbol }}'),
// so every text value is escaped for the server that will read it; names such as the
// configured database go in as quoted identifiers.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kvq::market_data {

enum class TextEscaping : std::uint8_t {
  None,      // the text as it is (templates that never reach a server)
  Postgres,  // standard-conforming strings: ' doubled
  MySql,     // MySQL protocol: ' doubled and \ escaped
};

// The text made safe inside a quoted SQL string literal. A NUL byte, which neither
// server accepts inside a literal, is refused.
std::expected<std::string, std::string> escape_sql_text(std::string_view text, TextEscaping escaping);

// The name as a quoted identifier: "name" for PostgreSQL, `name` for MySQL, the quote
// character doubled inside. A NUL byte is refused.
std::expected<std::string, std::string> quote_sql_identifier(std::string_view name, TextEscaping escaping);

}  // namespace kvq::market_data
