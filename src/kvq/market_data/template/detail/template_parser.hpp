/*
 * Turns template source into a syntax tree, or into the first error's message and 1-based line.
 */
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "kvq/market_data/template/detail/template_ast.hpp"

namespace kvq::market_data::detail {

struct ParseFailure {
  std::string message;
  std::uint32_t line;
};

std::expected<Body, ParseFailure> parse_template(std::string_view source);

}  // namespace kvq::market_data::detail
