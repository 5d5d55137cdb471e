#include "kvq/log/line_format.hpp"

#include <fmt/core.h>

#include <array>
#include <cstddef>
#include <iterator>

namespace kvq::log {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kItalic = "\x1b[3m";
// trace magenta, debug blue, info green, warn yellow, error red
constexpr std::array<std::string_view, 5> kLevelColours = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m", "\x1b[31m"};

class LineBuilder {
 public:
  explicit LineBuilder(bool colour) : colour_(colour) {}

  void plain(std::string_view text) { line_ += text; }
  void styled(std::string_view style, std::string_view text) {
    if (!colour_) return plain(text);
    line_ += style;
    line_ += text;
    line_ += kReset;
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

}  // namespace

std::string rfc3339_micros(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto micros = floor<microseconds>(time);
  auto day = floor<days>(micros);
  year_month_day date{day};
  hh_mm_ss clock{micros - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
}

std::string render_line(std::chrono::system_clock::time_point time, const EventView& event, Scope scope, bool colour) {
  LineBuilder line(colour);
  line.styled(kDim, rfc3339_micros(time));
  line.plain(" ");
  line.styled(kLevelColours[static_cast<std::size_t>(event.level)], fmt::format("{:>5}", upper_name(event.level)));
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
