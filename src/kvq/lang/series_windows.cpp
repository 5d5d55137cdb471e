#include "kvq/lang/series_windows.hpp"

#include <algorithm>

#include "kvq/lang/collect_simulator_fields.hpp"

namespace kvq::lang {

void SeriesWindows::add(const fields::SimulationField& field, const Window& window) {
  std::vector<Window>& windows = windows_.get_or_insert_with(field, [] { return std::vector<Window>{}; });
  if (std::ranges::none_of(windows, [&](const Window& w) { return same_window(w, window); })) windows.push_back(window);
}

std::optional<metrics::Instant> SeriesWindows::earliest_bound(const fields::SimulationField& field,
                                                              const EvalContext& context) const {
  const std::vector<Window>* windows = windows_.find(field);
  if (windows == nullptr) return std::nullopt;
  std::optional<metrics::Instant> earliest;
  for (const Window& window : *windows) {
    for (const BoundExpr* bound : {&window.begin, &window.end}) {
      auto at = context.bound_time(*bound);
      if (!at) return std::nullopt;
      if (!earliest || *at < *earliest) earliest = *at;
    }
  }
  return earliest;
}

void SeriesWindows::prune(FieldHistory& history, const EvalContext& context) const {
  const sim::SimulationTime& time = context.time();
  for (auto& [field, series] : history) {
    const std::optional<metrics::Instant> earliest = earliest_bound(field, context);
    if (!earliest) continue;
    const auto first_kept = std::ranges::find_if(series, [&](const BlockValue& point) {
      auto stamp = time.try_timestamp_at(point.block);
      return !stamp || *stamp >= *earliest;
    });
    series.erase(series.begin(), first_kept);
  }
}

}  // namespace kvq::lang
