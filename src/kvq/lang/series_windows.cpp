#include "kvq/lang/series_windows.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kvq/lang/collect_simulator_fields.hpp"
#include "kvq/lang/metric_functions.hpp"

namespace kvq::lang {
namespace {

using Series = FieldHistory::Series;

std::atomic<bool> keep_everything{false};

// The earliest instant some window of a list reaches at the context's block: none
// for an empty list; not `placed` when a bound cannot be placed (then nothing of the
// field may be dropped).
struct EarliestBound {
  bool placed = true;
  std::optional<metrics::Instant> at;
};

EarliestBound earliest_bound(const std::vector<Window>& windows, const EvalContext& context) {
  EarliestBound earliest;
  for (const Window& window : windows) {
    for (const BoundExpr* bound : {&window.begin, &window.end}) {
      auto at = context.bound_time(*bound);
      if (!at) return {false, std::nullopt};
      if (!earliest.at || *at < *earliest.at) earliest.at = *at;
    }
  }
  return earliest;
}

// The first position of [from, to) whose observation is dated at or after `bound`, or
// that the clock cannot date; `to` when there is none. Observations come in block
// order, so in time order: those before it all lie before the bound.
std::size_t first_reached(const Series& series, std::size_t from, std::size_t to, metrics::Instant bound,
                          const sim::SimulationTime& time) {
  std::size_t i = from;
  for (; i < to; ++i) {
    auto stamp = time.try_timestamp_at(series[i].block);
    if (!stamp || *stamp >= bound) break;
  }
  return i;
}

// The first position after the anchor (position 0, the field's first observation)
// that daily windows reaching back to `bound` still read; 1 when all are read.
//
// Resampling walks the days D_0 (the anchor), D_1, ... in order; day k is valued on
// the line from the first observation at or after some earlier day to the first at or
// after D_k. For the window's first day D_j (the first at or after the bound) that
// earlier day is the day D_i on which the last observation before D_j lies: so every
// observation from the first at or after D_i on is read, and none before it, and the
// days after D_j read no further back. The anchor stays to lay the grid.
std::size_t first_read_daily(const Series& series, metrics::Instant bound, const sim::SimulationTime& time) {
  constexpr std::size_t kAll = 1;
  if (series.size() < 3) return kAll;
  const auto anchor = time.try_timestamp_at(series.front().block);
  const auto newest = time.try_timestamp_at(series.back().block);
  if (!anchor || !newest) return kAll;
  // A bound past the newest observation reads no further back than one at it.
  const metrics::Instant reach = std::min(bound, *newest);
  if (reach <= *anchor) return kAll;
  const metrics::Duration day = kDailyPeriod;
  const metrics::Instant first_day = *anchor + ((reach - *anchor) + day - metrics::Duration{1}) / day * day;
  // The common case, at almost every block: no observation but the anchor lies
  // before the day before the window's first.
  const auto second = time.try_timestamp_at(series[1].block);
  if (!second || *second >= first_day - day) return kAll;
  bool undated = false;
  const auto dated_before = [&](metrics::Instant at) {
    return [&time, &undated, at](const BlockValue& point) {
      auto stamp = time.try_timestamp_at(point.block);
      if (!stamp) undated = true;
      return stamp && *stamp < at;
    };
  };
  const auto after_last = std::partition_point(series.begin() + 1, series.end(), dated_before(first_day));
  if (undated) return kAll;
  // The observation before first_day at position 1 or later: the second is one.
  const metrics::Instant last_before = *time.try_timestamp_at(std::prev(after_last)->block);
  const metrics::Instant its_day = *anchor + (last_before - *anchor) / day * day;
  const auto first_read = std::partition_point(series.begin() + 1, after_last, dated_before(its_day));
  if (undated) return kAll;
  return static_cast<std::size_t>(first_read - series.begin());
}

}  // namespace

void SeriesWindows::add(const fields::SimulationField& field, const Window& window, WindowReading reading) {
  FieldWindows& windows = windows_.get_or_insert_with(field, [] { return FieldWindows{}; });
  std::vector<Window>& read = reading == WindowReading::Daily ? windows.daily : windows.values;
  if (std::ranges::none_of(read, [&](const Window& w) { return same_window(w, window); })) read.push_back(window);
}

void SeriesWindows::keep_every_observation(bool keep) noexcept {
  keep_everything.store(keep, std::memory_order_relaxed);
}

void SeriesWindows::prune(FieldHistory& history, const EvalContext& context) const {
  if (keep_everything.load(std::memory_order_relaxed)) return;
  const sim::SimulationTime& time = context.time();
  for (auto& [field, series] : history) {
    const FieldWindows* windows = windows_.find(field);
    if (windows == nullptr || series.empty()) continue;
    const EarliestBound values = earliest_bound(windows->values, context);
    const EarliestBound daily = earliest_bound(windows->daily, context);
    if (!values.placed || !daily.placed) continue;
    if (!daily.at) {
      series.erase(series.begin(), series.begin() + static_cast<std::ptrdiff_t>(
                                                        first_reached(series, 0, series.size(), *values.at, time)));
      continue;
    }
    std::size_t first_kept = first_read_daily(series, *daily.at, time);
    if (values.at) first_kept = first_reached(series, 1, first_kept, *values.at, time);
    series.erase(series.begin() + 1, series.begin() + static_cast<std::ptrdiff_t>(first_kept));
  }
}

}  // namespace kvq::lang
