/*
 * Compares rendered text byte for byte, from the timestamp alone up to whole lines with spans,
 * fields and colour. The line tests share one fixed time, so their expected prefix stays constant
 * while level, spans and fields vary. The last argument of render_line switches the escape
 * sequences on.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <vector>

#include "kvq/log/line_format.hpp"

namespace kvq::log {
namespace {

using namespace std::chrono;

// 2026-03-01T12:34:56.000789Z, plus 999 ns that must be cut, not rounded.
const system_clock::time_point kTime =
    sys_days{year{2026} / March / 1} + hours{12} + minutes{34} + seconds{56} + microseconds{789} + nanoseconds{999};

TEST(Rfc3339Micros, UtcWithSixFractionDigits) {
  EXPECT_EQ(rfc3339_micros(kTime), "2026-03-01T12:34:56.000789Z");
  // A default time_point is the clock's epoch, so a zero fraction must still print all six digits.
  EXPECT_EQ(rfc3339_micros(system_clock::time_point{}), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(rfc3339_micros(sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59} +
                           microseconds{999999}),
            "2024-02-29T23:59:59.999999Z");
}

TEST(RenderLine, LevelsAreRightAlignedInFiveColumns) {
  const Fields none;
  struct Case {
    Level level;
    std::string_view text;
  };
  // Four-letter names get one leading space to fill the five columns, so the target starts at the
  // same place for each level.
  const Case cases[] = {{Level::trace, "TRACE"},
                        {Level::debug, "DEBUG"},
                        {Level::info, " INFO"},
                        {Level::warn, " WARN"},
                        {Level::error, "ERROR"}};
  for (const Case& c : cases) {
    EXPECT_EQ(render_line(kTime, EventView{c.level, "kvq::engine", "hello", none}, {}, false),
              fmt::format("2026-03-01T12:34:56.000789Z {} kvq::engine: hello\n", c.text));
  }
}

TEST(RenderLine, ShownSpansThenTargetMessageAndFields) {
  SpanRecord outer{"build", "kvq_sdk::simulator_builder", Level::trace, {{"agents", "2"}, {"name", "demo"}}, true};
  // The false here keeps this span out of the line: the expected text goes from build straight to
  // step.
  SpanRecord hidden{"helper", "kvq::engine", Level::trace, {}, false, LevelFilter::debug};
  SpanRecord inner{"step", "kvq::engine", Level::trace, {}, true};
  // Outermost first, the order in which the spans are printed.
  std::vector<const SpanRecord*> scope{&outer, &hidden, &inner};
  Fields fields{{"block", "17"}, {"tx", "3"}};

  EXPECT_EQ(render_line(kTime, EventView{Level::debug, "kvq::engine", "Execute: swap", fields}, scope, false),
            "2026-03-01T12:34:56.000789Z DEBUG build{agents=2 name=demo}:step: kvq::engine: Execute: swap "
            "block=17 tx=3\n");
  // An event without a message: the fields follow the target.
  Fields outcome{{"return", "Ok(())"}};
  EXPECT_EQ(render_line(kTime, EventView{Level::trace, "kvq_sdk::simulator", "", outcome}, {}, false),
            "2026-03-01T12:34:56.000789Z TRACE kvq_sdk::simulator: return=Ok(())\n");
}

TEST(RenderLine, ColourMarksTimeLevelSpansTargetAndFieldNames) {
  SpanRecord span{"run", "kvq_sdk::simulator", Level::trace, {{"id", "1"}}, true};
  std::vector<const SpanRecord*> scope{&span};
  Fields fields{{"k", "v"}};
  // Code 2 is dim, 33 yellow, 1 bold and 3 italic, and a 0 closes each piece before the next. The
  // level's padding space lies inside the yellow, while the message and the field values stay
  // plain.
  EXPECT_EQ(render_line(kTime, EventView{Level::warn, "kvq::engine", "careful", fields}, scope, true),
            "\x1b[2m2026-03-01T12:34:56.000789Z\x1b[0m \x1b[33m WARN\x1b[0m "
            "\x1b[1mrun\x1b[0m\x1b[1m{\x1b[0m\x1b[3mid\x1b[0m\x1b[2m=\x1b[0m1\x1b[1m}\x1b[0m\x1b[2m:\x1b[0m "
            "\x1b[2mkvq::engine\x1b[0m\x1b[2m:\x1b[0m careful \x1b[3mk\x1b[0m\x1b[2m=\x1b[0mv\n");
}

}  // namespace
}  // namespace kvq::log
