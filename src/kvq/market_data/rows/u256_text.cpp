#include "kvq/market_data/rows/u256_text.hpp"

#include <algorithm>

#include "kvq/sim/int_text.hpp"

namespace kvq::market_data {

std::optional<wideint::U256> parse_u256_radix_text(std::string_view text) {
  return sim::read_radix(text, wideint::U256::max());
}

std::expected<std::optional<wideint::U256>, std::string> parse_u256_decimal_text(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Only digits and "_": a prefix's letter, a sign or a point is an invalid digit, so
  // what remains can only fail by being too large.
  if (!std::ranges::all_of(*text, [](char c) { return (c >= '0' && c <= '9') || c == '_'; }))
    return std::unexpected(std::string("invalid digit found in string"));
  auto value = sim::read_radix(*text, wideint::U256::max());
  if (!value) return std::unexpected(std::string("number too large to fit in target type"));
  return *value;
}

}  // namespace kvq::market_data
