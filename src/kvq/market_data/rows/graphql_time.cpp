/*
 * Converts a date-time text with an offset into a UTC instant. parse_graphql_time first tries
 * fixed_form, which handles the common layout by position, and sends any other text through a
 * Scanner from left to right. Both routes fill a Fields and end in instant, which checks the
 * calendar and applies the offset. Because that comes last, a syntax error is reported ahead of an
 * impossible month or day. The Codec at the end puts the same parser behind the serial reader.
 */
#include "kvq/market_data/rows/graphql_time.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "kvq/base/try.hpp"

namespace kvq::market_data {
namespace {

constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kImpossible = "no possible date and time matching input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kShort = "premature end of input";
constexpr const char* kTrailing = "trailing input";
constexpr const char* kNotEnough = "input is not enough for unique date and time";

// A forward-only position over the caller's text, which it does not copy. peek returns a NUL at
// the end, so callers may compare without testing first, but need done to tell the end from a
// wrong character.
class Scanner {
 public:
  explicit Scanner(std::string_view t) : t_(t) {}
  bool done() const { return i_ >= t_.size(); }
  char peek() const { return done() ? '\0' : t_[i_]; }
  void skip_blanks() {
    while (!done() && t_[i_] == ' ') ++i_;
  }
  // Exactly `n` digits (or, with `at_least`, n or more).
  std::expected<std::int64_t, const char*> number(std::size_t n, bool at_least = false) {
    std::int64_t v = 0;
    std::size_t count = 0;
    while (!done() && std::isdigit(static_cast<unsigned char>(t_[i_])) && (at_least || count < n)) {
      // Only the first 18 digits enter v, which keeps it below 10^18 and within 64 bits; later
      // ones are just consumed and counted.
      if (count < 18) v = v * 10 + (t_[i_] - '0');
      ++i_;
      ++count;
    }
    if (count >= n) return v;
    // Too few digits means either that the text ended or that another character got in the way,
    // and the two have different messages.
    return std::unexpected(done() ? kShort : kInvalid);
  }
  std::expected<void, const char*> literal(char c) {
    if (done()) return std::unexpected(kShort);
    if (t_[i_] != c) return std::unexpected(kInvalid);
    ++i_;
    return {};
  }
  std::string_view rest() const { return t_.substr(std::min(i_, t_.size())); }
  // Does no bounds check of its own; done and rest both cope with a position past the end.
  void advance(std::size_t n) { i_ += n; }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
};

// The fields of a date and time as read, the offset from UTC in minutes.
struct Fields {
  std::int64_t year, month, day, hour, minute, second, nanos, offset_minutes;
};

// Turns the fields into an instant, separating values no field may have (out of range) from
// combinations the calendar lacks (impossible).
std::expected<sim::UtcTime, std::string> instant(const Fields& f) {
  using namespace std::chrono;
  const auto fail = [](const char* m) { return std::unexpected(std::string(m)); };
  // A year beyond what a calendar date holds is beyond any instant too (and must not
  // wrap into one that is not).
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 || f.second > 60 ||
      f.year < -32767 || f.year > 32767)
    return fail(kOutOfRange);
  const year_month_day date{std::chrono::year(static_cast<int>(f.year)),
                            std::chrono::month(static_cast<unsigned>(f.month)),
                            std::chrono::day(static_cast<unsigned>(f.day))};
  // 30 February passes the range test above and is caught here. Second 60 is a legal field value,
  // but a leap second has no place in this time scale, so it is refused as impossible.
  if (!date.ok() || f.second == 60) return fail(kImpossible);
  const auto days = sys_days(date).time_since_epoch().count();
  // Within the instants a UtcTime holds (1677 to 2262).
  if (days < -106751 || days > 106750) return fail(kOutOfRange);
  // Subtracting the offset turns local time into UTC, and the minutes may go negative: 01:30 at
  // +02:00 on 1 April is 1 hour plus 30 - 120 minutes, which is 23:30 on 31 March.
  const auto t = sys_days(date) + hours(f.hour) + std::chrono::minutes(f.minute - f.offset_minutes) +
                 seconds(f.second) + nanoseconds(f.nanos);
  return sim::UtcTime(duration_cast<nanoseconds>(t.time_since_epoch()));
}

// The two digits at `at` as a number, or -1.
int two_digits(std::string_view t, std::size_t at) {
  // The subtraction is unsigned, so a character below '0' wraps to a huge number and the single
  // test against 10 covers both sides. The caller guarantees that at + 1 is inside the text.
  const unsigned tens = static_cast<unsigned char>(t[at]) - unsigned{'0'};
  const unsigned ones = static_cast<unsigned char>(t[at + 1]) - unsigned{'0'};
  return tens < 10 && ones < 10 ? static_cast<int>(10 * tens + ones) : -1;
}

// "2023-04-01T00:00:00Z", the form cached rows hold, read at its fixed places;
// nothing for any other text.
std::optional<Fields> fixed_form(std::string_view t) {
  // The length is tested first, which makes the fixed indexes that follow valid.
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
    return std::nullopt;
  // The year is read as two pairs: "2023" gives 20 and 23, joined below as 100 * 20 + 23.
  const int digits[] = {two_digits(t, 0),  two_digits(t, 2),  two_digits(t, 5), two_digits(t, 8),
                        two_digits(t, 11), two_digits(t, 14), two_digits(t, 17)};
  // A non-digit is no error yet: the text goes to the scanner, which finds the exact message.
  if (std::ranges::any_of(digits, [](int d) { return d < 0; })) return std::nullopt;
  return Fields{100 * digits[0] + digits[1], digits[2], digits[3], digits[4], digits[5], digits[6], 0, 0};
}

}  // namespace

std::expected<sim::UtcTime, std::string> parse_graphql_time(std::string_view text) {
  if (const std::optional<Fields> fields = fixed_form(text)) return instant(*fields);
  Scanner s(text);
  auto fail = [](const char* m) { return std::unexpected(std::string(m)); };
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
  bool negative_year = false;
  if (s.peek() == '-' || s.peek() == '+') {
    negative_year = s.peek() == '-';
    s.advance(1);
  }
  // Four digits or more; instant refuses years beyond its own range.
  auto y = s.number(4, true);
  if (!y) return fail(y.error());
  year = negative_year ? -*y : *y;
  // Each separator stands before its field, so the loop starts right after the year.
  for (auto [field, sep] : {std::pair{&month, '-'}, std::pair{&day, '-'}}) {
    if (auto l = s.literal(sep); !l) return fail(l.error());
    auto v = s.number(2);
    if (!v) return fail(v.error());
    *field = *v;
  }
  // At the end peek returns a NUL, which the next test would report as an invalid character.
  if (s.done()) return fail(kShort);
  if (s.peek() != 'T' && s.peek() != 't' && s.peek() != ' ') return fail(kInvalid);
  s.advance(1);
  auto h = s.number(2);
  if (!h) return fail(h.error());
  hour = *h;
  for (auto* field : {&minute, &second}) {
    if (auto l = s.literal(':'); !l) return fail(l.error());
    auto v = s.number(2);
    if (!v) return fail(v.error());
    *field = *v;
  }
  if (s.peek() == '.') {
    s.advance(1);
    // The weight of the first fraction digit in nanoseconds: ".5" adds 5 * 100000000. After nine
    // digits the weight has fallen to 0, so further digits are accepted but dropped, not rounded.
    std::int64_t scale = 100000000;
    std::size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(s.peek()))) {
      nanos += (s.peek() - '0') * scale;
      scale /= 10;
      s.advance(1);
      ++digits;
    }
    if (digits == 0) return fail(s.done() ? kShort : kInvalid);
  }
  s.skip_blanks();
  // A whole date and time without an offset names a wall-clock time, not one instant.
  if (s.done()) return fail(kNotEnough);
  std::int64_t offset_minutes = 0;
  const std::string_view rest = s.rest();
  if (s.peek() == 'Z' || s.peek() == 'z') {
    s.advance(1);
  } else if (rest.size() >= 3 && std::tolower(rest[0]) == 'u' && std::tolower(rest[1]) == 't' &&
             std::tolower(rest[2]) == 'c') {
    s.advance(3);
  } else if (s.peek() == '+' || s.peek() == '-') {
    const int sign = s.peek() == '-' ? -1 : 1;
    s.advance(1);
    auto oh = s.number(2);
    if (!oh) return fail(oh.error());
    // The colon is optional but the minutes are not: "+05:30" and "+0530" both give 330, while
    // "+05" ends too early.
    if (s.peek() == ':') s.advance(1);
    auto om = s.number(2);
    if (!om) return fail(om.error());
    if (*oh > 23 || *om > 59) return fail(kOutOfRange);
    // The sign covers hours and minutes together, so "-05:30" is -330.
    offset_minutes = sign * (*oh * 60 + *om);
  } else {
    return fail(kInvalid);
  }
  s.skip_blanks();
  if (!s.done()) return fail(kTrailing);
  return instant({year, month, day, hour, minute, second, nanos, offset_minutes});
}

}  // namespace kvq::market_data

// A scalar that is not text is an invalid type; a text that fails to parse keeps the parser's
// message in a custom error.
std::expected<kvq::market_data::GraphQlTime, kvq::serial::Error>
kvq::serial::Codec<kvq::market_data::GraphQlTime>::read(Reader& r) {
  auto v = KVQ_TRY(r.scalar());
  if (!v->is_text()) return std::unexpected(r.invalid_type(*v, "an RFC 3339 formatted date and time string"));
  auto t = market_data::parse_graphql_time(v->as_text());
  if (!t) return std::unexpected(r.at(errors::custom(std::move(t.error())), *v));
  return market_data::GraphQlTime{*t};
}
