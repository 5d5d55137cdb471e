/*
 * Resolves a built-in function by name and argument count, then runs it on decimals. Lookup hands
 * back a copy of a table entry, and the apply step checks the argument count again before calling
 * the entry's function pointer. An unknown function is an ordinary error for the caller, while a
 * wrong count at apply time is a panic.
 */
#include "kvq/lang/scalar_functions.hpp"

#include <array>

#include <fmt/format.h>

#include "kvq/base/panic.hpp"
#include "kvq/decimal/decimal_math.hpp"

namespace kvq::lang {

namespace {

using decimal::Decimal;
using Args = std::span<const Decimal>;

// The base of Uniswap v3 prices: one tick moves the price by a factor 1.0001.
const Decimal& tick_base() {
  static const Decimal base = Decimal::from_f64(1.0001);
  return base;
}

// The value comes first and the base second: log(8, 2) is ln 8 / ln 2, about 3.
Decimal log_in_base(Args a) {
  const Decimal x = decimal::ln(a[0]);
  const Decimal base = decimal::ln(a[1]);
  if (x.is_nan() || base.is_nan()) return Decimal::nan();
  return x / base;  // ln(1) = 0: the checked division gives the absent value
}

// The lambdas index their arguments unchecked, so the arity in a row must equal the number of
// arguments its lambda reads. The array size must match the rows too: a larger one would leave
// entries with an empty name and a null function.
constexpr std::array<ScalarFunction, 12> kScalarFunctions = {{
    {"ln", 1, [](Args a) { return decimal::ln(a[0]); }},
    {"exp", 1, [](Args a) { return decimal::exp(a[0]); }},
    {"sqrt", 1, [](Args a) { return decimal::sqrt(a[0]); }},
    {"abs", 1, [](Args a) { return a[0].abs(); }},
    {"erf", 1, [](Args a) { return decimal::erf(a[0]); }},
    {"log10", 1, [](Args a) { return decimal::log10(a[0]); }},
    {"normal_cdf", 1, [](Args a) { return decimal::normal_cdf(a[0]); }},
    {"@uniswap_v3_tick_to_spot", 1, [](Args a) { return decimal::pow(tick_base(), a[0]); }},
    {"min", 2, [](Args a) { return decimal::min(a[0], a[1]); }},
    {"max", 2, [](Args a) { return decimal::max(a[0], a[1]); }},
    {"pow", 2, [](Args a) { return decimal::pow(a[0], a[1]); }},
    {"log", 2, log_in_base},
}};

}  // namespace

std::expected<ScalarFunction, FunctionError> lookup_scalar_function(std::string_view name, std::size_t arity) {
  for (const auto& entry : kScalarFunctions) {
    if (entry.name == name && entry.arity == arity) return entry;
  }
  return std::unexpected(FunctionError(fmt::format("Undefined scalar function '{}' (with {} arguments)", name, arity)));
}

Decimal apply_scalar_function(const ScalarFunction& function, std::span<const Decimal> arguments) {
  if (arguments.size() != function.arity)
    panic(
        fmt::format("scalar function {} takes {} arguments, got {}", function.name, function.arity, arguments.size()));
  return function.apply(arguments);
}

}  // namespace kvq::lang
