#pragma once
// Errors of the decimal text parser and of the decimal → u128 conversion.
#include <cstdint>
#include <string>

namespace kvq::decimal {

struct DecimalError {
  enum class Kind {
    ErrorString,
    ExceedsMaximumPossibleValue,
    LessThanMinimumPossibleValue,
    Underflow,
    ScaleExceedsMaximumPrecision,
    ConversionTo,
  };
  Kind kind;
  std::string text;         // ErrorString: the message; ConversionTo: the target type
  std::uint64_t scale = 0;  // ScaleExceedsMaximumPrecision: as written, however large

  static DecimalError message(std::string text) { return {Kind::ErrorString, std::move(text)}; }
  static DecimalError scale_exceeds(std::uint64_t scale) { return {Kind::ScaleExceedsMaximumPrecision, {}, scale}; }
  static DecimalError exceeds_maximum() { return {Kind::ExceedsMaximumPossibleValue, {}}; }

  std::string to_string() const;     // the user-facing text
  std::string debug_string() const;  // ErrorString("…"), ScaleExceedsMaximumPrecision(29), …
  friend bool operator==(const DecimalError&, const DecimalError&) = default;
};

enum class DecimalToU128Error { TooLarge, Negative, NonInteger, NaN };

const char* to_string(DecimalToU128Error error) noexcept;

}  // namespace kvq::decimal
