/*
 * Applies a scalar function across parallel lists by gathering the values at each index into one
 * argument row. Lookup reports an unknown function as an error, while lists that don't fit the
 * function's arity or each other panic.
 */
#include "kvq/lang/vector_functions.hpp"

#include <fmt/format.h>

#include "kvq/base/panic.hpp"

namespace kvq::lang {

std::expected<ScalarFunction, FunctionError> lookup_vector_function(std::string_view name, std::size_t arity) {
  return lookup_scalar_function(name, arity);
}

std::vector<decimal::Decimal> apply_vector_function(const ScalarFunction& function,
                                                    std::span<const std::vector<decimal::Decimal>> arguments,
                                                    std::size_t count) {
  if (count != function.arity || arguments.size() != count)
    panic(fmt::format("vector function {} takes {} arguments, got {}", function.name, function.arity, count));
  // Arity is at least 1, so there is a first list.
  const std::size_t length = arguments[0].size();
  // Checked before the first call, because the loop below reads every list up to the first one's
  // length.
  for (const auto& list : arguments) {
    if (list.size() != length) panic("All vec args don't have the same length");
  }
  std::vector<decimal::Decimal> results;
  results.reserve(length);
  // One buffer serves every index: lists {1, 2} and {10, 20} give the rows (1, 10) and then (2,
  // 20).
  std::vector<decimal::Decimal> row(count);
  for (std::size_t i = 0; i < length; ++i) {
    for (std::size_t k = 0; k < count; ++k) row[k] = arguments[k][i];
    results.push_back(function.apply(row));
  }
  return results;
}

}  // namespace kvq::lang
