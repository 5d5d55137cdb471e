#pragma once
// A result as compact JSON, or "error: " and the error's text.
#include <expected>
#include <string>

#include "kvq/serial/io.hpp"

namespace kvq::market_data::test {

template <class T, class E>
std::string shown(const std::expected<T, E>& result) {
  if (!result) return "error: " + result.error().to_string();
  return *serial::to_json(*result);
}

}  // namespace kvq::market_data::test
