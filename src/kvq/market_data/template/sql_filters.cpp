/*
 * Turns a list value into the right-hand side of an SQL comparison that a template can print
 * without further escaping. The input's shape is checked first, then each text element; the first
 * bad one ends the call with an error.
 */
#include "kvq/market_data/template/sql_filters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "kvq/serial/json.hpp"

namespace kvq::market_data {

std::expected<TemplateValue, std::string> match_address_list(const TemplateValue& value, FilterArguments) {
  if (!value.defined || !value.value.is_array()) {
    // Serializing can fail too; the message then shows `?` for the value.
    auto json = serial::write_json(value.value);
    return std::unexpected(
        fmt::format("Filter `match_address_list` was called on an incorrect value: got `{}` but expected a Vec<Value>",
                    json ? *json : std::string("?")));
  }
  std::vector<std::string> quoted;
  for (const serial::Value& element : value.value.items()) {
    if (!element.is_text()) continue;
    std::string_view digits = element.as_text();
    while (digits.starts_with("0x")) digits.remove_prefix(2);
    if (digits.size() != 40 ||
        !std::ranges::all_of(digits, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return std::unexpected(
          fmt::format("Filter `match_address_list` was given a text that is not an address: {:?}", element.as_text()));
    quoted.push_back(fmt::format("'0x{}'", digits));
  }
  // Also reached when the list held only elements that are not text, since those were skipped.
  if (quoted.empty()) return std::unexpected(std::string("Empty address list not supported by SQL"));
  if (quoted.size() == 1) return TemplateValue::sql_fragment("= " + quoted.front());
  return TemplateValue::sql_fragment(fmt::format("in ({})", fmt::join(quoted, ",")));
}

}  // namespace kvq::market_data
