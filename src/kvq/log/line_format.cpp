#include "kvq/log/line_format.hpp"

#include <array>
#include <cstddef>

namespace kvq::log {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kItalic = "\x1b[3m";
// trace magenta, debug blue, info green, warn yellow, error red
constexpr std::array<std::string_view, 5> kLevelColours = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m", "\x1b[31m"};

// Builds a line in one string, reserved for it at once: a line is built for every event
// recorded, so its pieces are appended where they end up, without strings of their own.
class LineBuilder {
 public:
  LineBuilder(bool colour, std::size_t expected) : colour_(colour) { line_.reserve(expected); }

  void plain(std::string_view text) { line_ += text; }
  void styled(std::string_view style, std::string_view text) {
    if (!colour_) return plain(text);
    line_ += style;
    line_ += text;
    line_ += kReset;
  }
  // `append(line)` appends the text to style.
  template <class Append>
  void styled_by(std::string_view style, Append&& append) {
    if (colour_) line_ += style;
    append(line_);
    if (colour_) line_ += kReset;
  }
  void fields(const Fields& fields, std::string_view first_separator) {
    std::string_view separator = first_separator;
    for (const Field& field : fields) {
      plain(separator);
      styled(kItalic, field.name);
      styled(kDim, "=");
      plain(field.value);
      separator = " ";
    }
  }
  std::string finish() && {
    line_ += '\n';
    return std::move(line_);
  }

 private:
  bool colour_;
  std::string line_;
};

// Writes `value`'s last `width` decimal digits at `at`.
void put_digits(char* at, long long value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// The stamp's digits are written in place: through a format string they took about half
// of what a line to /dev/null costs.
void append_rfc3339_micros(std::string& out, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto micros = floor<microseconds>(time);
  auto day = floor<days>(micros);
  year_month_day date{day};
  hh_mm_ss clock{micros - day};
  // The clock's time points lie between the years 1677 and 2262: four digits each.
  const int year = static_cast<int>(date.year());
  char text[] = "0000-00-00T00:00:00.000000Z";
  put_digits(text, year, 4);
  put_digits(text + 5, static_cast<unsigned>(date.month()), 2);
  put_digits(text + 8, static_cast<unsigned>(date.day()), 2);
  put_digits(text + 11, clock.hours().count(), 2);
  put_digits(text + 14, clock.minutes().count(), 2);
  put_digits(text + 17, clock.seconds().count(), 2);
  put_digits(text + 20, clock.subseconds().count(), 6);
  out.append(text, sizeof text - 1);
}

// Room for the time stamp, the level, the separators and colours of a line, beside its
// own texts.
constexpr std::size_t kLineFrame = 96;

}  // namespace

std::string rfc3339_micros(std::chrono::system_clock::time_point time) {
  std::string out;
  append_rfc3339_micros(out, time);
  return out;
}

std::string render_line(std::chrono::system_clock::time_point time, const EventView& event, Scope scope, bool colour) {
  std::size_t expected = kLineFrame + event.target.size() + event.message.size();
  for (const Field& field : event.fields) expected += field.name.size() + field.value.size() + 2;
  LineBuilder line(colour, expected);
  line.styled_by(kDim, [&](std::string& out) { append_rfc3339_micros(out, time); });
  line.plain(" ");
  line.styled_by(kLevelColours[static_cast<std::size_t>(event.level)], [&](std::string& out) {
    const std::string_view name = upper_name(event.level);
    out.append(name.size() < 5 ? 5 - name.size() : 0, ' ');
    out += name;
  });
  line.plain(" ");
  bool any_span = false;
  for (const SpanRecord* span : scope) {
    if (!span->shown) continue;
    any_span = true;
    line.styled(kBold, span->name);
    if (!span->fields.empty()) {
      line.styled(kBold, "{");
      line.fields(span->fields, "");
      line.styled(kBold, "}");
    }
    line.styled(kDim, ":");
  }
  if (any_span) line.plain(" ");
  line.styled(kDim, event.target);
  line.styled(kDim, ":");
  if (!event.message.empty()) {
    line.plain(" ");
    line.plain(event.message);
  }
  line.fields(event.fields, " ");
  return std::move(line).finish();
}

}  // namespace kvq::log
