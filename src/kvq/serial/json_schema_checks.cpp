/*
 * Ranks JSON values against each other by exact worth and decides whether numbers and texts meet
 * what a schema asks of them. A number is read into a `Number`, either a sign with a 128-bit
 * magnitude or a double, so that `compare` can set an integer against a double without rounding.
 * `json_compare` builds on that for whole values: the kind decides first, then the content,
 * descending through arrays and members. The text checks work on bytes and keep no state between
 * calls.
 */
#include "kvq/serial/detail/json_schema_checks.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace kvq::serial::detail {
namespace {

int sign_of(bool less, bool greater) { return less ? -1 : (greater ? 1 : 0); }

// Of two negatives the larger magnitude is the smaller number: for -5 and -3 the magnitudes give
// 1, returned as -1.
int compare_integers(bool an, u128 am, bool bn, u128 bm) {
  if (an != bn) return an ? -1 : 1;
  int c = sign_of(am<bm, am> bm);
  return an ? -c : c;
}

// An integer against a double, without rounding either.
int compare_integer_float(bool neg, u128 mag, double d) {
  if (std::isnan(d)) return -1;  // NaN sorts after every number
  constexpr double two_128 = 0x1p128;
  // Both range tests, which catch the infinities too, must precede the cast below: converting a
  // double outside the range of `u128` is undefined.
  if (d >= two_128) return -1;
  if (d <= -two_128) return 1;
  const double floor_d = std::floor(d);  // an integer below 2^128 in magnitude: converts exactly
  const bool fneg = floor_d < 0;
  const u128 fmag = static_cast<u128>(fneg ? -floor_d : floor_d);
  // A zero flagged negative is treated as plain 0, or it would sort below 0.
  int c = compare_integers(neg && mag != 0, mag, fneg, fmag);
  if (c != 0) return c;
  // Flooring settles either sign: 3 against 3.5 ties with the floor 3 and so is less, while -3
  // against -3.5 meets the floor -4 and is greater.
  return d == floor_d ? 0 : -1;
}

double to_double(const Number& n) {
  if (!n.is_integer) return n.f;
  const double m = static_cast<double>(n.magnitude);
  return n.negative ? -m : m;
}

// Integers and floats share a rank, so 1 and 1.0 can compare equal, and so do the two kinds of
// map. Kinds outside JSON each get a rank of their own from 6 up.
int kind_rank(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return 0;
    case Kind::Bool: return 1;
    case Kind::UInt:
    case Kind::NegInt:
    case Kind::Float: return 2;
    case Kind::Text: return 3;
    case Kind::Array: return 4;
    case Kind::Map:
    case Kind::Object: return 5;
    default: return 6 + static_cast<int>(v.kind());
  }
}

// Yields positions in key order, leaving the value untouched. An `Object` is relied on to be in
// key order already; elsewhere equal keys stay in order of position, which makes the result
// deterministic.
std::vector<std::size_t> members_by_key(const Value& v) {
  std::vector<std::size_t> order(v.member_count());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (v.kind() != Kind::Object)
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const std::string_view x = v.key(a).as_text(), y = v.key(b).as_text();
      return x < y || (x == y && a < b);
    });
  return order;
}

bool digits(std::string_view s, std::size_t from, std::size_t count, unsigned& out) {
  if (from + count > s.size()) return false;
  out = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return true;
}

// `month` must be 1 to 12, as it indexes the table; `full_date` tests that before calling. 1900
// has no leap day, 2000 has one.
unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// YYYY-MM-DD at the start of `s`: a day of the proleptic Gregorian calendar, year 1 to 9999.
bool full_date(std::string_view s) {
  unsigned y = 0, m = 0, d = 0;
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, m) || s[7] != '-' || !digits(s, 8, 2, d))
    return false;
  return y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

bool upper_is(char c, char upper) { return c == upper || c == upper - 'A' + 'a'; }

// RFC 3339 date-time; "T" and "Z" in either case, no leap second.
bool date_time(std::string_view s) {
  if (!full_date(s) || s.size() < 20 || !upper_is(s[10], 'T')) return false;
  unsigned h = 0, mi = 0, se = 0;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return false;
  if (h > 23 || mi > 59 || se > 59) return false;
  std::size_t i = 19;
  // The length test above guarantees a character at 19. A fraction may be of any length but needs
  // at least one digit.
  if (s[i] == '.') {
    const std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i < s.size() && upper_is(s[i], 'Z')) return i + 1 == s.size();
  if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return false;
  unsigned oh = 0, om = 0;
  // An offset takes exactly six characters, such as "+05:30"; testing the length first keeps the
  // later reads in bounds.
  return i + 6 == s.size() && digits(s, i + 1, 2, oh) && s[i + 3] == ':' && digits(s, i + 4, 2, om) && oh <= 23 &&
         om <= 59;
}

// Four decimal octets 0-255, without leading zeros.
bool ipv4(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    unsigned value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4) value = value * 10 + (s[i++] - '0');
    // The scan stops after four digits, so `value` cannot overflow and "1234" is still seen as too
    // long.
    const std::size_t len = i - start;
    if (len == 0 || len > 3 || value > 255 || (len > 1 && s[start] == '0')) return false;
    if (++parts == 4) return i == s.size();
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
  }
}

}  // namespace

Number Number::exact(const Value& v) {
  Number n;
  if (v.kind() == Kind::Float) {
    n.is_integer = false;
    n.f = v.as_float();
  } else if (v.kind() == Kind::NegInt) {
    n.negative = true;
    // The stored bits are the negative number modulo 2^128, so subtracting from zero gives the
    // magnitude: all ones becomes 1.
    n.magnitude = u128{0} - v.as_uint();
  } else {
    n.magnitude = v.as_uint();
  }
  return n;
}

std::optional<Number> Number::of(const Value& v) {
  if (!v.is_number()) return std::nullopt;
  return exact(v);
}

bool Number::integral() const { return is_integer || (std::isfinite(f) && f == std::floor(f)); }

int compare(const Number& a, const Number& b) {
  if (a.is_integer && b.is_integer) return compare_integers(a.negative, a.magnitude, b.negative, b.magnitude);
  if (a.is_integer) return compare_integer_float(a.negative, a.magnitude, b.f);
  if (b.is_integer) return -compare_integer_float(b.negative, b.magnitude, a.f);
  // NaN equals NaN and follows every number, which keeps the order total.
  if (std::isnan(a.f) || std::isnan(b.f)) return sign_of(!std::isnan(a.f), !std::isnan(b.f));
  return sign_of(a.f<b.f, a.f> b.f);
}

bool multiple_of(const Number& x, const Number& d) {
  // Signs do not matter here: -6 is a multiple of 3.
  if (x.is_integer && d.is_integer) return d.magnitude != 0 && x.magnitude % d.magnitude == 0;
  const double xd = to_double(x), dd = to_double(d);
  if (d.is_integer) return std::fmod(xd, dd) == 0;
  const double q = xd / dd;
  // When the quotient overflows, as in 1e308 / 1e-10, it can no longer show a fraction, so the
  // remainder decides.
  if (std::isinf(q)) return std::fmod(xd, dd) == 0;
  return q == std::trunc(q);
}

int json_compare(const Value& a, const Value& b) {
  const int ra = kind_rank(a), rb = kind_rank(b);
  if (ra != rb) return sign_of(ra<rb, ra> rb);
  switch (ra) {
    case 0: return 0;
    case 1: return sign_of(a.as_bool() < b.as_bool(), a.as_bool() > b.as_bool());
    case 2: return compare(Number::exact(a), Number::exact(b));
    case 4: {
      const auto x = a.items(), y = b.items();
      for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
        if (int c = json_compare(x[i], y[i]); c != 0) return c;
      return sign_of(x.size() < y.size(), x.size() > y.size());
    }
    case 5: {
      // The member count outranks the keys, so an object with fewer members sorts first whatever
      // they are called. Equal counts also let one index walk both lists.
      if (a.member_count() != b.member_count()) return sign_of(a.member_count() < b.member_count(), true);
      const auto ka = members_by_key(a), kb = members_by_key(b);
      for (std::size_t i = 0; i < ka.size(); ++i) {
        const std::string_view x = a.key(ka[i]).as_text(), y = b.key(kb[i]).as_text();
        if (x != y) return sign_of(x < y, true);
        if (int c = json_compare(a.member(ka[i]), b.member(kb[i])); c != 0) return c;
      }
      return 0;
    }
    default: {
      const std::string_view x = a.as_text(), y = b.as_text();
      return sign_of(x<y, x> y);
    }
  }
}

std::uint64_t code_points(std::string_view utf8) {
  std::uint64_t n = 0;
  // Counts the bytes that are not continuation bytes: "é", stored as C3 A9, counts once.
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void widen(std::string_view utf8, std::wstring& out) {
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    std::uint32_t cp = len == 1 ? b : len == 2 ? b & 0x1Fu : len == 3 ? b & 0x0Fu : b & 0x07u;
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= utf8.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    out += static_cast<wchar_t>(ok ? cp : 0xFFFD);
    // A malformed sequence costs one byte and yields one U+FFFD, so reading picks up again at the
    // next byte: C3 41 becomes U+FFFD and "A".
    i += ok ? static_cast<std::size_t>(len) : 1;
  }
}

StringFormat string_format(std::string_view name) {
  if (name == "date") return StringFormat::Date;
  if (name == "date-time") return StringFormat::DateTime;
  if (name == "ipv4") return StringFormat::Ipv4;
  return StringFormat::None;
}

std::string_view format_name(StringFormat f) {
  switch (f) {
    case StringFormat::Date: return "date";
    case StringFormat::DateTime: return "date-time";
    case StringFormat::Ipv4: return "ipv4";
    case StringFormat::None: break;
  }
  return "";
}

bool format_matches(StringFormat f, std::string_view text) {
  switch (f) {
    // `full_date` looks only at the first ten characters, so the length is tested here.
    case StringFormat::Date: return text.size() == 10 && full_date(text);
    case StringFormat::DateTime: return date_time(text);
    case StringFormat::Ipv4: return ipv4(text);
    case StringFormat::None: break;
  }
  // An unrecognized format name became `None`, which accepts every text.
  return true;
}

}  // namespace kvq::serial::detail
