#pragma once
// How large a number read from outside (rows, answers, cache files) may be. Turning
// decimal digits into binary, and back into text for Python, costs more than linear
// time, so a number is judged against these bounds, in one pass over its text,
// before it is expanded.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvq::market_data {

// The most digits a decimal text may carry.
inline constexpr std::size_t kMaxDecimalDigits = 100'000;

// The 32-bit digits of the largest integer such a text can write, 10^100000 - 1
// (332,193 bits). An integer read as 32-bit digits (a cache file) may have as many,
// so whatever was read from text reads back, and never more.
inline constexpr std::size_t kMaxIntegerLimbs = 10'382;

// The largest magnitude of a decimal's adjusted exponent (that of its first digit):
// what Python's decimal.Decimal holds, so every decimal read converts.
inline constexpr std::int64_t kMaxAdjustedExponent = 999'999'999'999'999'999;

// The failure of an integer text with more than kMaxDecimalDigits digits after its
// leading zeros.
inline constexpr std::string_view kNumberTooLarge = "number too large to fit in target type";

// The digits of a run of decimal digits that count: those after its leading zeros.
constexpr std::size_t significant_digits(std::string_view digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? 0 : digits.size() - first;
}

}  // namespace kvq::market_data
