#pragma once
// Scalar functions applied element-wise to series of decimals: the operand
// function of an aggregation (for example sqrt of every value of a field).
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "kvq/lang/scalar_functions.hpp"

namespace kvq::lang {

// The same table and error as lookup_scalar_function.
std::expected<ScalarFunction, FunctionError> lookup_vector_function(std::string_view name, std::size_t arity);

// Applies the function at every index of the argument lists, which all have the
// length of the first; `count` is the number of lists and equals the arity.
std::vector<decimal::Decimal> apply_vector_function(const ScalarFunction& function,
                                                    std::span<const std::vector<decimal::Decimal>> arguments,
                                                    std::size_t count);

}  // namespace kvq::lang
