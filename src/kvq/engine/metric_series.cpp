/*
 * Collects one column of doubles per observed field and one list of blocks that the columns share,
 * so a column refers to a step by its index in that list. A column without gaps needs just its
 * first step; after a gap it keeps an explicit list of steps. At the end the columns are turned
 * into named series with Unix timestamps.
 */
#include "kvq/engine/metric_series.hpp"

#include <cstddef>
#include <numeric>
#include <optional>
#include <utility>

#include "kvq/engine/unix_pairs.hpp"

namespace kvq::engine {

void MetricSeries::expect_steps(std::size_t steps) {
  // Serves to size buffers: append counts it down, so a column made late reserves room for the
  // remaining steps.
  expected_ = steps;
  blocks_.reserve(blocks_.size() + steps);
}

std::optional<std::size_t> MetricSeries::position(const fields::SimulationField& field) const {
  return index_.find(field, [&](std::size_t i) -> const fields::SimulationField& { return columns_[i].field; });
}

const SeriesColumn* MetricSeries::find(const fields::SimulationField& field) const {
  const auto at = position(field);
  return at ? &columns_[*at] : nullptr;
}

std::size_t MetricSeries::column_of(const fields::SimulationField& field) {
  if (const auto at = position(field)) return *at;
  index_.insert(field.hash(), columns_.size());
  // The column starts at the latest block, so append must push the step's block before it asks for
  // a column.
  SeriesColumn& made = columns_.emplace_back(SeriesColumn{field, {}, blocks_.size() - 1, {}});
  made.values.reserve(expected_ + 1);
  return columns_.size() - 1;
}

void MetricSeries::append(const StepObservations& step) {
  const fields::ObservedValues& observed = step.observables;
  // A step without values adds no block and so takes up no index.
  if (observed.empty()) return;
  const std::size_t at = blocks_.size();
  blocks_.push_back(step.block);
  if (expected_ > 0) --expected_;
  // The same layout as last time means the same columns in the same order, so the places found
  // then still hold.
  if (observed.layout() != layout_) {
    places_.clear();
    const fields::ObservedLayout& fields = *observed.layout();
    for (std::size_t i = 0; i < fields.size(); ++i) places_.push_back(column_of(fields[i]));
    layout_ = observed.layout();
  }
  const fields::ObservedNumbers& numbers = observed.numbers();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    SeriesColumn& column = columns_[places_[i]];
    // Finds the first gap: with first_step 0 and three values, the next expected step is 3. If
    // `at` is 4, the list becomes 0, 1, 2 and then takes 4.
    if (column.steps.empty() && column.first_step + column.values.size() != at) {
      column.steps.resize(column.values.size());
      std::iota(column.steps.begin(), column.steps.end(), column.first_step);
    }
    // Once begun, the list must grow with each value, since both are read by the same index.
    if (!column.steps.empty()) column.steps.push_back(at);
    column.values.push_back(numbers.f64(i));
  }
}

sim::Result<std::vector<NamedSeries>> series_output(const MetricSeries& series, const sim::SimulationTime& time,
                                                    const lang::SealedParameters& parameters) {
  std::vector<NamedSeries> out;
  out.reserve(series.size());
  // Each step's block is dated once, when a series first needs it.
  std::vector<std::optional<std::int64_t>> dated(series.blocks().size());
  for (const SeriesColumn& column : series.columns()) {
    auto name = parameters.field_name(column.field);
    if (!name) return std::unexpected(sim::ErrorReport::msg(name.error().to_string()));
    NamedSeries named{std::move(*name), {}, column.values};
    named.block_timestamps.reserve(column.values.size());
    for (std::size_t i = 0; i < column.values.size(); ++i) {
      const std::size_t step = column.step_of(i);
      if (!dated[step]) {
        auto at = time.try_timestamp_at(series.blocks()[step]);
        if (!at) return std::unexpected(std::move(at.error()));
        dated[step] = unix_seconds(*at);
      }
      named.block_timestamps.push_back(*dated[step]);
    }
    out.push_back(std::move(named));
  }
  return out;
}

}  // namespace kvq::engine
