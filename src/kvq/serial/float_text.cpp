/*
 * Prints a double in two steps: its magnitude is reduced to digits and a decimal point position,
 * then laid out in fixed or exponent notation. The public printers settle non-finite values, the
 * sign and zero first, so the layout helpers only meet finite, non-zero magnitudes.
 */
#include "kvq/serial/float_text.hpp"

#include <charconv>
#include <cmath>

namespace kvq::serial {
namespace {

// The shortest round-trip digits of |v| (no leading or trailing zeros) and the
// position of the decimal point relative to them: |v| = 0.DIGITS x 10^point.
struct Shortest {
  char digits[24];
  int count = 0;
  int point = 0;
};

Shortest shortest(double v) {
  Shortest s;
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') s.digits[s.count++] = *p;
  // The exponent ("e+07", "e-05"); to_chars leaves no terminating NUL.
  const char* e = p + 1;
  // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
  if (e < res.ptr && *e == '+') ++e;
  int exp = 0;
  std::from_chars(e, res.ptr, exp);
  while (s.count > 1 && s.digits[s.count - 1] == '0') --s.count;
  // Scientific form has one digit before the point, this form has none: 1.5e-07 becomes digits 15
  // with point -6.
  s.point = exp + 1;
  return s;
}

void append_zeros(std::string& out, int n) { out.append(static_cast<std::size_t>(n > 0 ? n : 0), '0'); }

// Fixed notation; `decimal` forces ".0" on integral values.
void append_fixed(std::string& out, const Shortest& s, bool decimal) {
  if (s.point <= 0) {
    out += "0.";
    // 0.00123 has digits 123 and point -2, so two zeros come first.
    append_zeros(out, -s.point);
    out.append(s.digits, static_cast<std::size_t>(s.count));
  } else if (s.point >= s.count) {
    out.append(s.digits, static_cast<std::size_t>(s.count));
    append_zeros(out, s.point - s.count);
    if (decimal) out += ".0";
  } else {
    out.append(s.digits, static_cast<std::size_t>(s.point));
    out += '.';
    out.append(s.digits + s.point, static_cast<std::size_t>(s.count - s.point));
  }
}

void append_exponent(std::string& out, const Shortest& s) {
  out += s.digits[0];
  if (s.count > 1) {
    out += '.';
    out.append(s.digits + 1, static_cast<std::size_t>(s.count - 1));
  }
  out += 'e';
  char buf[8];
  // Takes back the one added in shortest(); to_chars writes neither plus nor padding, hence 1e16
  // and 1.5e-7.
  auto res = std::to_chars(buf, buf + sizeof buf, s.point - 1);
  out.append(buf, res.ptr);
}

// Replaces all of `out`, so it suits only callers that start from an empty string;
// append_float_json makes its own test.
bool non_finite(std::string& out, double v) {
  if (std::isnan(v)) {
    out = "NaN";
    return true;
  }
  if (std::isinf(v)) {
    out = v < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

}  // namespace

std::string float_plain(double v) {
  std::string out;
  if (non_finite(out, v)) return out;
  // signbit also catches negative zero, which v < 0 would miss: -0.0 prints as -0.
  if (std::signbit(v)) out += '-';
  if (v == 0) return out + "0";
  append_fixed(out, shortest(v), false);
  return out;
}

std::string float_debug(double v) {
  std::string out;
  if (non_finite(out, v)) return out;
  if (std::signbit(v)) out += '-';
  if (v == 0) return out + "0.0";
  const double a = std::fabs(v);
  Shortest s = shortest(v);
  if (a >= 1e16 || a < 1e-4)
    append_exponent(out, s);
  else
    append_fixed(out, s, true);
  return out;
}

void append_float_json(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (std::signbit(v)) out += '-';
  if (v == 0) {
    out += "0.0";
    return;
  }
  Shortest s = shortest(v);
  // Fixed for exponents -5 to 15: 1e-5 has point -4 and prints 0.00001, while 1e16 has point 17.
  if (s.point > -5 && s.point <= 16)
    append_fixed(out, s, true);
  else
    append_exponent(out, s);
}

std::string float_json(double v) {
  std::string out;
  append_float_json(out, v);
  return out;
}

}  // namespace kvq::serial
