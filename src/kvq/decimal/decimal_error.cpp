/*
 * Turns decimal errors into text in two forms: a sentence for users and a debug form that names
 * the error kind. Both switch on the kind and read the text or scale field only for the kinds that
 * carry one. The conversion errors have a plain lookup of their own.
 */
#include "kvq/decimal/decimal_error.hpp"

#include <fmt/format.h>

#include "kvq/core/debug_text.hpp"

namespace kvq::decimal {

namespace {
// Only printed, as the limit in the scale message: max_with_scale(29) yields "29 > 28" there. The
// test itself uses Decimal::kMaxScale, so the two must change together.
constexpr std::uint32_t kMaxPrecision = 28;
}

std::string DecimalError::to_string() const {
  switch (kind) {
    case Kind::ErrorString: return text;
    case Kind::ExceedsMaximumPossibleValue: return "Number exceeds maximum value that can be represented.";
    case Kind::LessThanMinimumPossibleValue: return "Number less than minimum value that can be represented.";
    case Kind::Underflow: return "Number has a high precision that can not be represented.";
    case Kind::ScaleExceedsMaximumPrecision:
      return fmt::format("Scale exceeds the maximum precision allowed: {} > {}", scale, kMaxPrecision);
    case Kind::ConversionTo: return fmt::format("Error while converting to {}", text);
  }
  // Reached only if kind holds no listed enumerator. Without a default case, compilers can warn
  // when a new enumerator is not handled.
  return {};
}

std::string DecimalError::debug_string() const {
  switch (kind) {
    case Kind::ErrorString: return "ErrorString(" + core::debug_quote(text) + ")";
    case Kind::ExceedsMaximumPossibleValue: return "ExceedsMaximumPossibleValue";
    case Kind::LessThanMinimumPossibleValue: return "LessThanMinimumPossibleValue";
    case Kind::Underflow: return "Underflow";
    case Kind::ScaleExceedsMaximumPrecision: return fmt::format("ScaleExceedsMaximumPrecision({})", scale);
    case Kind::ConversionTo: return "ConversionTo(" + core::debug_quote(text) + ")";
  }
  return {};
}

// Returns string literals, so the pointer stays valid for the whole program and must not be freed.
const char* to_string(DecimalToU128Error error) noexcept {
  switch (error) {
    case DecimalToU128Error::TooLarge: return "Value too large for u128";
    case DecimalToU128Error::Negative: return "Cannot convert negative value to u128";
    case DecimalToU128Error::NonInteger: return "Cannot convert non-integer value to u128";
    case DecimalToU128Error::NaN: return "Cannot convert NaN value to u128";
  }
  return "";
}

}  // namespace kvq::decimal
