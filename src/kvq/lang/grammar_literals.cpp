// Window bounds and numeric literals. Numbers are converted as they are matched:
// one that cannot be held ends the parse with "while parsing ... number '{}'".
#include <array>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kvq/lang/detail/condition_parser.hpp"
#include "kvq/lang/detail/syntax_hints.hpp"

namespace kvq::lang::grammar {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::array<std::pair<std::string_view, TimeExpr::Unit>, 4> kDurationUnits{{
    {"weeks(", TimeExpr::Unit::Weeks},
    {"days(", TimeExpr::Unit::Days},
    {"hours(", TimeExpr::Unit::Hours},
    {"minutes(", TimeExpr::Unit::Minutes},
}};

BoundExpr delayed(TimeExpr::Unit unit, std::int64_t count) {
  return {BoundExpr::DelayedCurrentTime{TimeExpr{unit, count}}};
}

}  // namespace

// "last_update" | "t=t-1/365" | "t=t-" w unit( w integer w ")" | "t=" w float | "t".
// The tokens hold no whitespace, and "t" comes last: t=t-x is the current time
// followed by "=t-x".
std::optional<BoundExpr> ConditionParser::bound() {
  const std::size_t start = p_.pos();
  if (p_.literal("last_update")) return BoundExpr{BoundExpr::LastUpdate{}};
  if (p_.literal("t=t-1/365")) return delayed(TimeExpr::Unit::Days, 1);
  if (p_.literal("t=t-")) {
    whitespace();
    for (const auto& [token, unit] : kDurationUnits) {
      if (!p_.literal(token)) continue;
      whitespace();
      if (auto count = integer(false)) {
        whitespace();
        if (p_.literal(")")) return delayed(unit, *count);
      }
      break;
    }
    p_.reset(start);
  }
  if (p_.literal("t=")) {
    whitespace();
    if (auto time = float_literal()) return BoundExpr{BoundExpr::ExactTime{*time}};
    p_.reset(start);
  }
  if (p_.literal("t")) return BoundExpr{BoundExpr::CurrentTime{}};
  return std::nullopt;
}

// "0" | [1-9][0-9]*, as a signed 64-bit value; "0" stands alone, so 007 is 0. One
// too large for it says what to write when it begins a number (not a count).
std::optional<std::int64_t> ConditionParser::integer(bool of_a_number) {
  const std::size_t start = p_.pos();
  if (p_.peek() == '0') {
    p_.reset(start + 1);
    return 0;
  }
  if (p_.peek() < '1' || p_.peek() > '9') {
    p_.expected("integer", start);
    return std::nullopt;
  }
  std::uint64_t value = 0;
  bool overflow = false;
  for (; is_digit(p_.peek()); p_.reset(p_.pos() + 1)) {
    const auto digit = static_cast<std::uint64_t>(p_.peek() - '0');
    overflow = overflow || value > (std::numeric_limits<std::int64_t>::max() - digit) / 10;
    value = value * 10 + digit;
  }
  if (overflow) {
    std::string message = fmt::format("while parsing integer number '{}'", p_.slice(start));
    if (auto hint = of_a_number ? detail::number_too_large(p_.input(), start) : std::nullopt)
      message = *hint + ": " + message;
    abort(LangError(std::move(message), {"number too large to fit in target type"}));
  }
  return static_cast<std::int64_t>(value);
}

// ["+" | "-"] integer. Only the float rule uses it, for its text: a value that
// does not fit has already failed in the integer rule.
bool ConditionParser::relative_integer(bool of_a_number) {
  const std::size_t start = p_.pos();
  if (p_.peek() == '+' || p_.peek() == '-') p_.reset(start + 1);
  if (integer(of_a_number)) return true;
  p_.reset(start);
  return false;
}

// relative-integer ["." digits] [("e" | "E") relative-integer]; the exponent is
// taken only when a relative integer follows the letter. Converted from its text
// exactly as written, into a present decimal.
std::optional<decimal::Decimal> ConditionParser::float_literal() {
  const std::size_t start = p_.pos();
  {
    core::GrammarParser::Silent silent(p_);
    if (relative_integer(true)) {
      if (p_.peek() == '.') {
        p_.reset(p_.pos() + 1);
        while (is_digit(p_.peek())) p_.reset(p_.pos() + 1);
      }
      if (p_.peek() == 'e' || p_.peek() == 'E') {
        const std::size_t before_exponent = p_.pos();
        p_.reset(before_exponent + 1);
        if (!relative_integer(false)) p_.reset(before_exponent);
      }
    }
  }
  if (p_.pos() == start) {
    p_.expected("float", start);
    return std::nullopt;
  }
  const std::string_view text = p_.slice(start);
  auto value = decimal::Decimal::from_str(text);
  if (!value) abort(LangError(fmt::format("while parsing float number '{}'", text), {value.error().to_string()}));
  return *value;
}

}  // namespace kvq::lang::grammar
