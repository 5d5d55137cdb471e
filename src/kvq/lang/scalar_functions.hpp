#pragma once
// The built-in functions an expression calls by name and argument count. They
// compute in decimal arithmetic and never fail: an absent argument, one outside
// the function's domain or an overflow gives the absent value.
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "kvq/decimal/decimal.hpp"
#include "kvq/lang/function_error.hpp"

namespace kvq::lang {

struct ScalarFunction {
  using Apply = decimal::Decimal (*)(std::span<const decimal::Decimal>);

  std::string_view name;
  std::size_t arity;  // 1 or 2
  Apply apply;
};

// The entry of exactly this name and arity, or "Undefined scalar function '{}'
// (with {} arguments)"; a name exists with one arity only.
std::expected<ScalarFunction, FunctionError> lookup_scalar_function(std::string_view name, std::size_t arity);

// The caller passes exactly `function.arity` arguments (lookup guarantees it).
decimal::Decimal apply_scalar_function(const ScalarFunction& function, std::span<const decimal::Decimal> arguments);

}  // namespace kvq::lang
