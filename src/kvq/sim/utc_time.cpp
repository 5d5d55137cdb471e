#include "kvq/sim/utc_time.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>

namespace kvq::sim {

namespace {

// The sub-second part in the fewest of 3, 6 or 9 digits that hold it; nothing when zero.
std::string fraction_text(std::int64_t nanos) {
  if (nanos == 0) return {};
  if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
  return fmt::format(".{:09}", nanos);
}

}  // namespace

// Years 0 to 9999 are written in four digits, others with a sign and at least four
// digits; every instant a UtcTime holds lies in the years 1677 to 2262, so the
// four-digit form is the only one that arises.
static_assert(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(UtcTime::min())}.year() >=
                  std::chrono::year{0} &&
              std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(UtcTime::max())}.year() <=
                  std::chrono::year{9999});

std::string to_rfc3339(UtcTime t) {
  using namespace std::chrono;
  // Split in integers first: near the ends of the range, whole seconds or days
  // converted back to nanoseconds would not fit.
  std::int64_t whole = t.time_since_epoch().count() / 1'000'000'000;
  std::int64_t nanos = t.time_since_epoch().count() % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --whole;
  }
  const sys_seconds second{seconds{whole}};
  const auto day = floor<days>(second);
  const year_month_day date{day};
  const hh_mm_ss time{second - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), fraction_text(nanos));
}

namespace {

// Walks the text left to right; every read either succeeds and moves on or fails.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool done() const { return pos_ == text_.size(); }

  // Exactly `count` decimal digits, as a number.
  std::optional<int> digits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (done() || !is_digit(text_[pos_])) return std::nullopt;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }

  // A year: four digits, or a sign and at least four, as years outside 0 to 9999
  // are written. Digits past the tenth only make it larger than any instant.
  std::optional<std::int64_t> year() {
    const auto sign = one_of("+-");
    std::int64_t value = 0;
    int count = 0;
    while (!done() && is_digit(text_[pos_]) && (sign || count < 4)) {
      if (count < 10) value = value * 10 + (text_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count < 4) return std::nullopt;
    return sign == '-' ? -value : value;
  }

  // One of the given characters; which one, or nothing.
  std::optional<char> one_of(std::string_view chars) {
    if (done() || chars.find(text_[pos_]) == std::string_view::npos) return std::nullopt;
    return text_[pos_++];
  }

  // One or more digits after a decimal point, as nanoseconds (digits past the ninth dropped).
  std::optional<std::int64_t> fraction_nanos() {
    std::int64_t nanos = 0;
    int count = 0;
    while (!done() && is_digit(text_[pos_])) {
      if (count < 9) nanos = nanos * 10 + (text_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return std::nullopt;
    for (; count < 9; ++count) nanos *= 10;
    return nanos;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
  std::size_t pos_ = 0;
};

struct Fields {
  std::int64_t year = 0;
  std::chrono::month_day date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t nanos = 0;
  int offset_minutes = 0;  // east of UTC
};

std::optional<Fields> read_fields(std::string_view text) {
  Cursor c(text);
  Fields f;
  const auto year = c.year();
  if (!year || !c.one_of("-")) return std::nullopt;
  const auto month = c.digits(2);
  if (!month || !c.one_of("-")) return std::nullopt;
  const auto day = c.digits(2);
  if (!day || !c.one_of("Tt")) return std::nullopt;
  const auto hour = c.digits(2);
  if (!hour || !c.one_of(":")) return std::nullopt;
  const auto minute = c.digits(2);
  if (!minute || !c.one_of(":")) return std::nullopt;
  const auto second = c.digits(2);
  if (!second) return std::nullopt;
  if (c.one_of(".")) {
    const auto nanos = c.fraction_nanos();
    if (!nanos) return std::nullopt;
    f.nanos = *nanos;
  }
  const auto zone = c.one_of("Zz+-");
  if (!zone) return std::nullopt;
  if (*zone == '+' || *zone == '-') {
    const auto offset_hours = c.digits(2);
    if (!offset_hours || !c.one_of(":")) return std::nullopt;
    const auto offset_minutes = c.digits(2);
    if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59) return std::nullopt;
    f.offset_minutes = (*offset_hours * 60 + *offset_minutes) * (*zone == '-' ? -1 : 1);
  }
  if (!c.done()) return std::nullopt;
  f.year = *year;
  f.date = std::chrono::month_day{std::chrono::month{static_cast<unsigned>(*month)},
                                  std::chrono::day{static_cast<unsigned>(*day)}};
  f.hour = *hour;
  f.minute = *minute;
  f.second = *second;
  return f;
}

}  // namespace

std::expected<UtcTime, Rfc3339Error> parse_rfc3339(std::string_view text) {
  const auto f = read_fields(text);
  if (!f || !f->date.ok() || f->hour > 23 || f->minute > 59 || f->second > 60)
    return std::unexpected(Rfc3339Error::Syntax);
  // A year beyond what a calendar date holds is far beyond any UtcTime too.
  if (f->year < -32767 || f->year > 32767) return std::unexpected(Rfc3339Error::OutOfRange);
  const std::chrono::year_month_day date = std::chrono::year{static_cast<int>(f->year)} / f->date;
  if (!date.ok()) return std::unexpected(Rfc3339Error::Syntax);  // 29 February of a common year
  if (f->second == 60) return std::unexpected(Rfc3339Error::OutOfRange);
  // Such years keep the seconds far inside 64 bits; the nanoseconds may not be.
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  const int utc_seconds_of_day = f->hour * 3'600 + f->minute * 60 + f->second - f->offset_minutes * 60;
  const std::int64_t seconds = days * 86'400 + utc_seconds_of_day;
  const __int128 nanos = static_cast<__int128>(seconds) * 1'000'000'000 + f->nanos;
  if (nanos < std::numeric_limits<std::int64_t>::min() || nanos > std::numeric_limits<std::int64_t>::max())
    return std::unexpected(Rfc3339Error::OutOfRange);
  return UtcTime{UtcDuration{static_cast<std::int64_t>(nanos)}};
}

}  // namespace kvq::sim
