/*
 * Escapes text for string literals and quotes identifiers, one character at a time, after refusing
 * any NUL byte.
 */
#include "kvq/market_data/template/sql_text.hpp"

namespace kvq::market_data {
namespace {

constexpr std::string_view kNul = "text holds a NUL byte, which SQL text cannot carry";

}  // namespace

std::expected<std::string, std::string> escape_sql_text(std::string_view text, TextEscaping escaping) {
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNul));
  if (escaping == TextEscaping::None) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // `O'Brien` becomes `O''Brien`; under MySql, `a\b` also becomes `a\\b`.
    if (c == '\'') out += '\'';
    if (c == '\\' && escaping == TextEscaping::MySql) out += '\\';
    out += c;
  }
  return out;
}

std::expected<std::string, std::string> quote_sql_identifier(std::string_view name, TextEscaping escaping) {
  if (name.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNul));
  // None and Postgres both use the double quote here, so `a"b` becomes `"a""b"`.
  const char quote = escaping == TextEscaping::MySql ? '`' : '"';
  std::string out(1, quote);
  for (char c : name) {
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
  return out;
}

}  // namespace kvq::market_data
