// Any text: parsing never crashes; an accepted value prints to a text that reads
// back identically; arithmetic and the series functions on it never crash and
// always give a value within the decimal's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kvq/decimal/decimal.hpp"
#include "kvq/decimal/decimal_math.hpp"

using kvq::decimal::Decimal;

namespace {
void check(const Decimal& d) {
  if (!d.is_nan() && (d.mantissa() > Decimal::kMaxMantissa || d.scale() > Decimal::kMaxScale)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = text.find('|');
  const auto a = Decimal::from_str(text.substr(0, split));
  if (!a) return 0;
  if (!a->is_nan()) {
    const auto again = Decimal::from_str(a->to_string());
    if (!again || !again->identical(*a)) std::abort();
  }
  Decimal b = *a;
  if (split != std::string_view::npos) {
    const auto parsed = Decimal::from_str(text.substr(split + 1));
    if (!parsed) return 0;
    b = *parsed;
  }
  for (const Decimal& r : {*a + b, *a - b, *a * b, *a / b, min(*a, b), max(*a, b)}) check(r);
  if ((*a < b) && (b < *a)) std::abort();
  for (const Decimal& r : {ln(*a), log10(*a), sqrt(*a), erf(*a), normal_cdf(*a), exp(*a), pow(*a, b)}) check(r);
  return 0;
}
