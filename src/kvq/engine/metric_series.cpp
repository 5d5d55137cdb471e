#include "kvq/engine/metric_series.hpp"

#include <cstddef>
#include <optional>
#include <utility>

#include "kvq/engine/unix_pairs.hpp"

namespace kvq::engine {

void accumulate(MetricSeries& series, const StepObservations& step, SeriesPlaces& places) {
  const fields::ObservedValues& observed = step.observables;
  std::vector<std::size_t>& at = places.places;
  if (observed.empty()) return;
  if (observed.layout() == places.layout) {
    const std::vector<decimal::Decimal>& values = observed.values();
    for (std::size_t i = 0; i < values.size(); ++i)
      (series.begin() + static_cast<std::ptrdiff_t>(at[i]))->second.push_back({step.block, values[i]});
    return;
  }
  at.resize(observed.size(), series.size());
  std::size_t entry = 0;
  for (const auto& [field, value] : observed) {
    std::size_t& place = at[entry++];
    // Series are never taken out, so a remembered place still names a series.
    if (place >= series.size() || (series.begin() + static_cast<std::ptrdiff_t>(place))->first != field) {
      const std::optional<std::size_t> found = series.position(field);
      if (found) {
        place = *found;
      } else {
        place = series.size();
        series.insert_or_assign(field, {});
      }
    }
    (series.begin() + static_cast<std::ptrdiff_t>(place))->second.push_back({step.block, value});
  }
  places.layout = observed.layout();
}

sim::Result<std::vector<NamedSeries>> series_output(const MetricSeries& series, const sim::SimulationTime& time,
                                                    const lang::SealedParameters& parameters) {
  std::vector<NamedSeries> out;
  out.reserve(series.size());
  // Most series hold the same blocks: the latest block dated at each point position is
  // remembered, so a block is dated once rather than once per series.
  std::vector<std::optional<std::pair<std::uint64_t, std::int64_t>>> dated;
  for (const auto& [field, values] : series) {
    auto name = parameters.field_name(field);
    if (!name) return std::unexpected(sim::ErrorReport::msg(name.error().to_string()));
    NamedSeries named{std::move(*name), {}, {}};
    named.block_timestamps.reserve(values.size());
    named.values.reserve(values.size());
    if (dated.size() < values.size()) dated.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const lang::BlockValue& entry = values[i];
      if (!dated[i] || dated[i]->first != entry.block) {
        auto at = time.try_timestamp_at(entry.block);
        if (!at) return std::unexpected(std::move(at.error()));
        dated[i].emplace(entry.block, unix_seconds(*at));
      }
      named.block_timestamps.push_back(dated[i]->second);
      named.values.push_back(entry.value.to_f64());
    }
    out.push_back(std::move(named));
  }
  return out;
}

}  // namespace kvq::engine
