#include "kvq/lang/detail/syntax_hints.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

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

}  // namespace

std::optional<std::string> what_to_write(std::string_view text, std::size_t offset) {
  if (auto hint = truth_value(text, offset)) return hint;
  if (auto hint = delay_without_its_start(text, offset)) return hint;
  return fractional_count(text, offset);
}

}  // namespace kvq::lang::detail
