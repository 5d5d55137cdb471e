#pragma once
// The value tests a JSON schema applies: exact number comparison, JSON equality
// and order, text length in code points, and the string formats checked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/serial/value.hpp"

namespace kvq::serial::detail {

// A JSON number held exactly: an integer of up to 128 bits with its sign, or a double.
struct Number {
  bool is_integer = true;
  bool negative = false;
  u128 magnitude = 0;
  double f = 0;

  // None for values that are not numbers (booleans included).
  static std::optional<Number> of(const Value& v);
  // A value known to be a number.
  static Number exact(const Value& v);
  // Whether the number has no fractional part (1.0 counts, as in draft-07).
  bool integral() const;
};

// -1, 0 or 1, exactly: 2^64 + 1 and the double 2^64 compare as different.
int compare(const Number& a, const Number& b);

// Whether `x` is a multiple of `d` (d > 0): exact for two integers, by the
// floating-point quotient otherwise.
bool multiple_of(const Number& x, const Number& d);

// A total order over JSON values whose equality is the schema's: numbers by value
// (1 equals 1.0), booleans apart from numbers, objects regardless of member order.
int json_compare(const Value& a, const Value& b);

std::uint64_t code_points(std::string_view utf8);
// The text as code points, a broken sequence as U+FFFD; `out` is reused.
void widen(std::string_view utf8, std::wstring& out);

enum class StringFormat : std::uint8_t { None, Date, DateTime, Ipv4 };

// The formats checked; any other name is accepted unchecked.
StringFormat string_format(std::string_view name);
std::string_view format_name(StringFormat f);
bool format_matches(StringFormat f, std::string_view text);

}  // namespace kvq::serial::detail
