/*
 * Matches whole texts by hand-written scans and turns a mismatch into a report entry that quotes
 * the pattern's source.
 */
#include "kvq/core/pattern.hpp"

#include <algorithm>
#include <string>

namespace kvq::core {

bool is_eth_address_text(std::string_view text) noexcept {
  // The size test comes first, so the two indexed characters and the skip past them stay in
  // bounds.
  return text.size() == 42 && text[0] == '0' && text[1] == 'x' &&
         std::all_of(text.begin() + 2, text.end(), is_hex_digit);
}

bool is_identifier_text(std::string_view text) noexcept {
  return !text.empty() && is_identifier_start(text[0]) && std::all_of(text.begin() + 1, text.end(), is_identifier_char);
}

bool is_token_symbol_text(std::string_view text) noexcept {
  return !text.empty() && text.find('/') == std::string_view::npos;
}

void check_pattern(const Pattern& pattern, std::string_view text, const PathProvider& where, ValidationReport& report) {
  // The path is asked for only past this return, so matching text costs no path.
  if (pattern.matches(text)) return;
  std::string message = "does not match pattern /";
  message += pattern.source;
  message += '/';
  report.add(where.path(), std::move(message));
}

}  // namespace kvq::core
