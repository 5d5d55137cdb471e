/*
 * Turns serialized values into the text, truth and equality that Python gives them. Printing
 * recurses: template_text hands nested elements, keys and members to repr, which quotes texts and
 * sends every other kind back to template_text, so a text is bare at the top level and quoted
 * inside a container. Equality recurses through arrays and maps in the same way, settling numbers
 * and booleans first. The functions keep no state between calls.
 */
#include "kvq/market_data/template/template_value.hpp"

#include <fmt/format.h>

#include <cmath>

#include "kvq/serial/float_text.hpp"
#include "kvq/wideint/int128_text.hpp"

namespace kvq::market_data {
namespace {

using serial::Kind;

std::string integer_text(const serial::Value& v) {
  // The cast comes before the negation because unsigned negation wraps by definition: even the
  // lowest signed value gets its magnitude without signed overflow.
  const serial::u128 magnitude = v.kind() == Kind::NegInt ? -static_cast<serial::u128>(v.as_negint()) : v.as_uint();
  const std::string digits = wideint::to_string(magnitude);
  return v.kind() == Kind::NegInt ? "-" + digits : digits;
}

// Python's repr of a float: the shortest round-trip digits, an exponent from 1e16 and
// below 1e-4 written with a sign and at least two digits (1e+16, 1e-05).
std::string float_text(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  std::string text = serial::float_debug(x);
  const auto e = text.find('e');
  if (e == std::string::npos) return text;
  // From here only the exponent is rewritten: "1e-5" splits into sign '-' and digit "5", is padded
  // to "05" and comes back as "1e-05"; "1e16" gains its plus sign.
  std::string exponent = text.substr(e + 1);
  const char sign = exponent[0] == '-' ? '-' : '+';
  if (exponent[0] == '-') exponent.erase(0, 1);
  if (exponent.size() < 2) exponent.insert(0, "0");
  return text.substr(0, e + 1) + sign + exponent;
}

// Python's repr of a text: single quotes unless the text holds one and no double quote.
std::string quoted_text(std::string_view s) {
  const char quote = (s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos) ? '"' : '\'';
  std::string out(1, quote);
  for (char c : s) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 sequences, don't compare as negative and
    // get escaped as control characters; they are copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == quote) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += fmt::format("\\x{:02x}", u);
    } else {
      out += c;
    }
  }
  out += quote;
  return out;
}

std::string repr(const serial::Value& v) { return v.is_text() ? quoted_text(v.as_text()) : template_text(v); }

bool is_numeric(const serial::Value& v) { return v.is_number() || v.kind() == Kind::Bool; }

// Exact comparison of two numbers (booleans count as 0 and 1).
bool numbers_equal(const serial::Value& a, const serial::Value& b) {
  auto as_int = [](const serial::Value& v) -> std::pair<bool, serial::i128> {  // (fits, value)
    if (v.kind() == Kind::Bool) return {true, v.as_bool() ? 1 : 0};
    if (v.kind() == Kind::NegInt) return {true, v.as_negint()};
    // The shifted constant is 2^127 - 1, the largest value the signed type holds.
    if (v.kind() == Kind::UInt && v.as_uint() <= static_cast<serial::u128>(~serial::u128{0} >> 1))
      return {true, static_cast<serial::i128>(v.as_uint())};
    return {false, 0};
  };
  if (a.kind() == Kind::Float || b.kind() == Kind::Float) return a.to_double() == b.to_double();
  // Compared unsigned, so two values above the signed range can still be equal.
  if (a.kind() == Kind::UInt && b.kind() == Kind::UInt) return a.as_uint() == b.as_uint();
  auto [fa, x] = as_int(a);
  auto [fb, y] = as_int(b);
  // A value that did not fit is too large to equal a boolean or a negative integer, so false is
  // the right answer for it.
  return fa && fb && x == y;
}

}  // namespace

std::string template_text(const serial::Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "None";
    case Kind::Bool: return v.as_bool() ? "True" : "False";
    case Kind::UInt:
    case Kind::NegInt: return integer_text(v);
    case Kind::Float: return float_text(v.as_float());
    case Kind::Array: {
      std::string out = "[";
      // The separator goes before each element but the first, so an empty array prints as "[]".
      for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + repr(v.items()[i]);
      return out + "]";
    }
    case Kind::Map:
    case Kind::Object: {
      std::string out = "{";
      for (std::size_t i = 0; i < v.member_count(); ++i)
        out += (i ? ", " : "") + repr(v.key(i)) + ": " + repr(v.member(i));
      return out + "}";
    }
    default: return std::string(v.as_text());
  }
}

bool template_truth(const serial::Value& v) {
  switch (v.kind()) {
    case Kind::Null: return false;
    case Kind::Bool: return v.as_bool();
    case Kind::UInt:
    case Kind::NegInt: return v.as_uint() != 0;
    // NaN differs from zero and so counts as true, as in Python; -0.0 counts as false.
    case Kind::Float: return v.as_float() != 0.0;
    case Kind::Array: return v.size() != 0;
    case Kind::Map:
    case Kind::Object: return v.member_count() != 0;
    default: return !v.as_text().empty();
  }
}

bool template_equal(const serial::Value& a, const serial::Value& b) {
  // Settled before the kinds are compared, since equal numbers may differ in kind; a number
  // against a non-number ends here as unequal.
  if (is_numeric(a) || is_numeric(b)) return is_numeric(a) && is_numeric(b) && numbers_equal(a, b);
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!template_equal(a.items()[i], b.items()[i])) return false;
    return true;
  }
  if (a.is_map() && b.is_map()) {
    if (a.member_count() != b.member_count()) return false;
    for (std::size_t i = 0; i < a.member_count(); ++i) {
      // Looked up by key rather than by position, so the order of the members does not matter.
      const serial::Value* other = a.key(i).is_text() ? b.find(a.key(i).as_text()) : nullptr;
      if (other == nullptr || !template_equal(a.member(i), *other)) return false;
    }
    return true;
  }
  if (a.kind() != b.kind()) return false;
  return a.kind() == Kind::Null || a.as_text() == b.as_text();
}

}  // namespace kvq::market_data
