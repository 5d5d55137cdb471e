// Reading and printing decimals.
#include <algorithm>
#include <charconv>
#include <string>

#include "kvq/decimal/decimal.hpp"
#include "kvq/decimal/decimal_wide.hpp"

namespace kvq::decimal {

namespace {

DecimalError invalid(const char* what) { return DecimalError::message(std::string("Invalid decimal: ") + what); }
DecimalError failed_to_parse() { return DecimalError::message("Failed to parse"); }

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The plain form: [+-] digits with one optional point; "_" separates digits.
std::expected<Decimal, DecimalError> parse_plain(std::string_view text) {
  if (text.empty()) return std::unexpected(invalid("empty"));
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  u128 mantissa = 0;
  unsigned scale = 0;
  bool point = false, any_digit = false, rounded = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      any_digit = true;
      if (rounded) continue;  // digits past the kept precision were already rounded in
      const unsigned digit = unsigned(c - '0');
      const bool mantissa_overflows = mantissa > (Decimal::kMaxMantissa - digit) / 10;
      if (!point) {
        if (mantissa_overflows) return std::unexpected(invalid("overflow from too many digits"));
        mantissa = mantissa * 10 + digit;
      } else if (scale + 1 > Decimal::kMaxScale || mantissa_overflows) {
        // Too precise to keep: round at this digit, half away from zero.
        rounded = true;
        if (digit >= 5) {
          if (mantissa + 1 <= Decimal::kMaxMantissa) {
            ++mantissa;
          } else if (scale == 0) {
            return std::unexpected(invalid("overflow from mantissa after rounding"));
          } else {
            const u128 up = mantissa + 1;
            mantissa = up / 10 + (up % 10 >= 5 ? 1 : 0);
            --scale;
          }
        }
      } else {
        mantissa = mantissa * 10 + digit;
        ++scale;
      }
    } else if (c == '.') {
      if (point) return std::unexpected(invalid("two decimal points"));
      point = true;
    } else if (c == '_') {
      if (!any_digit) return std::unexpected(invalid("must start lead with a number"));
    } else {
      return std::unexpected(invalid("unknown character"));
    }
  }
  if (!any_digit) return std::unexpected(invalid("no digits found"));
  return Decimal::from_parts(mantissa, scale, negative);
}

std::optional<std::uint64_t> parse_exponent(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The scientific form: a plain mantissa, "e" or "E", a signed exponent.
std::expected<Decimal, DecimalError> parse_scientific(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return std::unexpected(failed_to_parse());
  auto base = parse_plain(text.substr(0, e));
  if (!base) return base;
  std::string_view exponent_text = text.substr(e + 1);
  const bool negative_exponent = exponent_text.starts_with('-');
  if (negative_exponent) exponent_text.remove_prefix(1);
  const auto exponent = parse_exponent(exponent_text);
  if (!exponent) return std::unexpected(failed_to_parse());
  const std::uint64_t scale = base->scale();
  if (negative_exponent) {
    if (*exponent > Decimal::kMaxScale) return std::unexpected(DecimalError::scale_exceeds(*exponent));
    if (scale + *exponent > Decimal::kMaxScale) return std::unexpected(DecimalError::scale_exceeds(scale + *exponent));
    return Decimal::from_parts(base->mantissa(), unsigned(scale + *exponent), base->is_negative());
  }
  if (*exponent <= scale) return Decimal::from_parts(base->mantissa(), unsigned(scale - *exponent), base->is_negative());
  if (*exponent > Decimal::kMaxScale) return std::unexpected(DecimalError::scale_exceeds(*exponent));
  const unsigned shift = unsigned(*exponent - scale);
  const u128 m = base->mantissa();
  if (m > Decimal::kMaxMantissa / detail::kPow10[shift]) return std::unexpected(DecimalError::exceeds_maximum());
  return Decimal::from_parts(m * detail::kPow10[shift], 0, base->is_negative()).normalized();
}

bool is_nan_text(std::string_view text) noexcept {
  if (text.size() != 3) return false;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
  return lower(text[0]) == 'n' && lower(text[1]) == 'a' && lower(text[2]) == 'n';
}

}  // namespace

std::expected<Decimal, DecimalError> decimal_parse(std::string_view text) {
  auto plain = parse_plain(text);
  if (plain) return plain;
  return parse_scientific(text);
}

std::expected<Decimal, DecimalError> Decimal::from_str(std::string_view text) {
  if (is_nan_text(text)) return Decimal::nan();
  auto first = decimal_parse(text);
  if (first) return first;
  std::string without_separators(text);
  std::erase(without_separators, '_');
  return decimal_parse(without_separators);
}

std::string Decimal::to_string() const {
  if (is_nan()) return "NaN";
  char digits[40];
  int n = 0;
  u128 m = mantissa();
  do {
    digits[n++] = char('0' + unsigned(m % 10));
    m /= 10;
  } while (m != 0);
  while (n <= int(scale_)) digits[n++] = '0';  // at least one integer digit
  std::string out;
  out.reserve(std::size_t(n) + 2);
  if (is_negative()) out.push_back('-');
  for (int i = n - 1; i >= 0; --i) {
    out.push_back(digits[i]);
    if (i == int(scale_) && i != 0) out.push_back('.');
  }
  return out;
}

std::string Decimal::debug_string() const { return is_nan() ? "NaN" : "Normal(" + to_string() + ")"; }

}  // namespace kvq::decimal
