#include "kvq/lang/detail/syntax_hints.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "kvq/decimal/decimal.hpp"

namespace kvq::lang::detail {
namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The word that ends where the text stops making sense, spaces between them skipped.
std::string_view word_before(std::string_view text, std::size_t offset) {
  std::size_t end = std::min(offset, text.size());
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n')) --end;
  std::size_t begin = end;
  while (begin > 0 && is_word_char(text[begin - 1])) --begin;
  return text.substr(begin, end - begin);
}

// Python's spellings of the truth values, read as a metric name.
std::optional<std::string> truth_value(std::string_view text, std::size_t offset) {
  const std::string_view word = word_before(text, offset);
  if (word == "True") return "expected `true` for `True`";
  if (word == "False") return "expected `false` for `False`";
  return std::nullopt;
}

constexpr std::array<std::string_view, 4> kUnits{"minutes(", "hours(", "days(", "weeks("};

// "t-minutes(5)": the current time `t` read as a bound, then a "-" where "and" goes.
std::optional<std::string> delay_without_its_start(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset >= text.size() || text[offset] != '-' || text[offset - 1] != 't') return std::nullopt;
  if (offset >= 2 && is_word_char(text[offset - 2])) return std::nullopt;
  const std::string_view rest = text.substr(offset + 1);
  for (std::string_view unit : kUnits) {
    if (!rest.starts_with(unit)) continue;
    const std::size_t close = rest.find(')');
    const std::string_view delay = close == std::string_view::npos ? unit : rest.substr(0, close + 1);
    return fmt::format("expected a delay written `t=t-{}`", delay);
  }
  return std::nullopt;
}

// "hours(1.5)": a count that goes on past its whole digits.
std::optional<std::string> fractional_count(std::string_view text, std::size_t offset) {
  if (offset >= text.size() || (text[offset] != '.' && text[offset] != 'e' && text[offset] != 'E')) return std::nullopt;
  std::size_t digits = offset;
  while (digits > 0 && is_digit(text[digits - 1])) --digits;
  if (digits == offset) return std::nullopt;
  for (std::string_view unit : kUnits) {
    if (digits >= unit.size() && text.substr(digits - unit.size(), unit.size()) == unit)
      return fmt::format("expected a whole number of {}", unit.substr(0, unit.size() - 1));
  }
  return std::nullopt;
}

// "1e-05", as Python writes 0.00001: the exponent's "0" is a whole integer, so the
// text stops making sense at the digit after it.
std::optional<std::string> exponent_with_leading_zero(std::string_view text, std::size_t offset) {
  if (offset < 3 || offset >= text.size() || !is_digit(text[offset]) || text[offset - 1] != '0') return std::nullopt;
  std::size_t letter = offset - 2;
  const bool signed_exponent = text[letter] == '-' || text[letter] == '+';
  if (signed_exponent) --letter;
  if (letter == 0 || (text[letter] != 'e' && text[letter] != 'E') || !is_digit(text[letter - 1])) return std::nullopt;
  std::size_t begin = letter;
  while (begin > 0 && (is_digit(text[begin - 1]) || text[begin - 1] == '.')) --begin;
  std::size_t end = offset;
  while (end < text.size() && is_digit(text[end])) ++end;
  const std::size_t exponent = signed_exponent ? letter + 2 : letter + 1;
  std::size_t significant = exponent;
  while (significant + 1 < end && text[significant] == '0') ++significant;
  return fmt::format("expected an exponent without a leading 0: `{}{}` for `{}`", text.substr(begin, exponent - begin),
                     text.substr(significant, end - significant), text.substr(begin, end - begin));
}

}  // namespace

std::optional<std::string> what_to_write(std::string_view text, std::size_t offset) {
  if (auto hint = truth_value(text, offset)) return hint;
  if (auto hint = delay_without_its_start(text, offset)) return hint;
  if (auto hint = exponent_with_leading_zero(text, offset)) return hint;
  return fractional_count(text, offset);
}

std::optional<std::string> number_too_large(std::string_view text, std::size_t start) {
  std::size_t end = start;
  while (end < text.size() && is_digit(text[end])) ++end;
  const std::string_view whole = text.substr(start, end - start);
  std::string digits(whole);
  if (end < text.size() && text[end] == '.')
    for (++end; end < text.size() && is_digit(text[end]); ++end) digits.push_back(text[end]);
  // The digits as one digit, a point and the rest, times a power of ten; an exponent
  // the number is written with (a whole one of a few digits) adds to it.
  std::int64_t power = static_cast<std::int64_t>(whole.size()) - 1;
  if (end + 1 < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t at = end + 1;
    const bool negative = text[at] == '-';
    if (negative || text[at] == '+') ++at;
    std::int64_t exponent = 0;
    std::size_t count = 0;
    for (; at < text.size() && is_digit(text[at]) && count < 9; ++at, ++count)
      exponent = exponent * 10 + static_cast<std::int64_t>(text[at] - '0');
    if (count > 0 && (at == text.size() || !is_digit(text[at]))) {
      power += negative ? -exponent : exponent;
      end = at;
    }
  }
  // A number past the decimal's range has no form to write.
  const std::string_view written = text.substr(start, end - start);
  if (!decimal::Decimal::from_str(written)) return std::nullopt;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const std::string fraction = digits.size() > 1 ? "." + digits.substr(1) : "";
  return fmt::format(
      "expected a number up to 9223372036854775807 in whole digits, or one with an exponent: `{}{}e{}` "
      "for `{}`",
      digits.front(), fraction, power, written);
}

}  // namespace kvq::lang::detail
