// What the run keeps of a field read over windows: the observations that the widest
// of its windows can still reach, dropped from the front as the windows move on; read
// daily, also the first observation, which lays the daily grid, and those the
// interpolation of the window's first day reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/lang/series_windows.hpp"
#include "lang/bound_tree.hpp"
#include "lang/eval_world.hpp"

namespace {

using kvq::decimal::Decimal;
using namespace kvq::lang;
using namespace kvq::lang::testing;

Window since(BoundExpr begin) { return Window{std::move(begin), BoundExpr{BoundExpr::CurrentTime{}}}; }

BoundExpr minutes_ago(std::int64_t minutes) {
  return BoundExpr{BoundExpr::DelayedCurrentTime{TimeExpr{TimeExpr::Unit::Minutes, minutes}}};
}

BoundExpr hours_ago(std::int64_t hours) {
  return BoundExpr{BoundExpr::DelayedCurrentTime{TimeExpr{TimeExpr::Unit::Hours, hours}}};
}

std::vector<std::uint64_t> blocks_of(const FieldHistory::Series& series) {
  std::vector<std::uint64_t> blocks;
  for (const BlockValue& p : series) blocks.push_back(p.block);
  return blocks;
}

TEST(SeriesWindows, PruneKeepsWhatTheWidestWindowReaches) {
  struct Case {
    const char* name;
    std::vector<Window> windows;
    std::uint64_t first_kept;  // of the blocks kStart .. kStart + 20
  };
  const std::vector<Case> cases{
      {"one minute: five 12-second blocks back", {since(minutes_ago(1))}, kStart + 15},
      {"the wider of two windows", {since(minutes_ago(1)), since(minutes_ago(2))}, kStart + 10},
      {"since the start (an exact time of 0 years)", {since(BoundExpr{BoundExpr::ExactTime{Decimal(0)}})}, kStart},
      {"a window ending in the past still reaches back", {Window{minutes_ago(3), minutes_ago(2)}}, kStart + 5},
      {"no window: nothing is dropped", {}, kStart},
  };
  for (const Case& c : cases) {
    EvalWorld w;
    for (std::uint64_t b = kStart; b <= kStart + 20; ++b) w.observe("pool.dex_spot", b, "1");
    const auto spot = field_of(w.registry(), "pool.dex_spot");
    SeriesWindows windows;
    for (const Window& window : c.windows) windows.add(spot, window);
    windows.prune(w.history, w.at(kStart + 20));
    ASSERT_NE(w.history.find(spot), nullptr) << c.name;
    EXPECT_EQ(blocks_of(*w.history.find(spot)).front(), c.first_kept) << c.name;
    EXPECT_EQ(blocks_of(*w.history.find(spot)).back(), kStart + 20) << c.name;
  }
}

TEST(SeriesWindows, ADailyWindowKeepsTheGridsAnchorAndWhatItsFirstDayReads) {
  constexpr std::uint64_t kHour = 300;
  // Observations every 5 hours up to 95 h, pruned at 96 h: a day's window starts on
  // the grid's day at 72 h, interpolated from the first observation of the day (48 h)
  // on which the last one before it (70 h) lies, 50 h.
  struct Case {
    const char* name;
    std::vector<Window> windows;
    std::vector<Window> daily;
    std::uint64_t second_kept_hour;
  };
  const std::vector<Case> cases{
      {"a daily window alone", {}, {since(hours_ago(24))}, 50},
      {"beside a narrower window of values", {since(hours_ago(3))}, {since(hours_ago(24))}, 50},
      {"beside a wider window of values, from its own bound", {since(hours_ago(60))}, {since(hours_ago(24))}, 40},
      {"a window whose first day is 48 h reads from 25 h", {}, {since(hours_ago(50))}, 25},
      {"a bound before any observation but the first keeps all", {}, {since(hours_ago(93))}, 5},
  };
  for (const Case& c : cases) {
    EvalWorld w;
    for (std::uint64_t hour = 0; hour < 96; hour += 5) w.observe("pool.dex_spot", kStart + hour * kHour, "1");
    const auto spot = field_of(w.registry(), "pool.dex_spot");
    SeriesWindows windows;
    for (const Window& window : c.windows) windows.add(spot, window);
    for (const Window& window : c.daily) windows.add(spot, window, WindowReading::Daily);
    windows.prune(w.history, w.at(kStart + 96 * kHour));
    const auto kept = blocks_of(*w.history.find(spot));
    ASSERT_GE(kept.size(), 2u) << c.name;
    EXPECT_EQ(kept[0], kStart) << c.name;
    EXPECT_EQ(kept[1], kStart + c.second_kept_hour * kHour) << c.name;
    EXPECT_EQ(kept.back(), kStart + 95 * kHour) << c.name;
  }
}

TEST(SeriesWindows, EqualWindowsAreKeptOnce) {
  EvalWorld w;
  const auto spot = field_of(w.registry(), "pool.dex_spot");
  SeriesWindows windows;
  windows.add(spot, since(minutes_ago(1)));
  windows.add(spot, since(minutes_ago(1)));
  windows.add(spot, since(minutes_ago(2)));
  ASSERT_TRUE(windows.contains(spot));
  EXPECT_EQ(windows.begin()->second.values.size(), 2u);
}

}  // namespace
