/*
 * Collects the values of observed fields step by step into one growing column per field, then
 * hands the columns out as named, dated series. `append` records the step's block before it makes
 * or fills a column, since a new column takes the latest block's position as its first step. A
 * step laid out like the one before goes straight to remembered vector addresses; a changed
 * layout, or a column with written-out steps, takes the slower path that rebuilds them.
 * `series_output` dates the block list once, and columns without gaps share that list of
 * timestamps.
 */
#include "kvq/engine/series/metric_series.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "kvq/engine/series/unix_pairs.hpp"

namespace kvq::engine {

void MetricSeries::expect_steps(std::size_t steps) {
  expected_ = steps;
  blocks_.reserve(blocks_.size() + steps);
}

std::optional<std::size_t> MetricSeries::position(const fields::SimulationField& field) const {
  return index_.find(field, [&](std::size_t i) -> const fields::SimulationField& { return columns_[i].field; });
}

// The pointer leads into the column list, so it holds only until an `append` that makes a new
// column. Null when the field was never reported.
const SeriesColumn* MetricSeries::find(const fields::SimulationField& field) const {
  const auto at = position(field);
  return at ? &columns_[*at] : nullptr;
}

std::size_t MetricSeries::column_of(const fields::SimulationField& field, bool decimal) {
  if (const auto at = position(field)) return *at;
  // The index gets the position the new column is about to take, so this must come before the
  // column is added.
  index_.insert(field.hash(), columns_.size());
  SeriesColumn& made = columns_.emplace_back(SeriesColumn{field, {}, {}, blocks_.size() - 1, {}});
  if (decimal) {
    made.decimals = std::make_shared<std::vector<decimal::Decimal>>();
    // `append` has already taken the current step off `expected_`; the one added is room for it.
    // With 10 steps expected, the first step leaves 9, and a column made then reserves 10.
    made.decimals->reserve(expected_ + 1);
  } else {
    made.values = std::make_shared<std::vector<double>>();
    made.values->reserve(expected_ + 1);
  }
  return columns_.size() - 1;
}

void MetricSeries::put(std::size_t place, const fields::ObservedNumbers& numbers, std::size_t i) {
  SeriesColumn& column = columns_[place];
  if (column.decimals) {
    if (numbers.came_as_decimal(i)) {
      column.decimals->push_back(numbers.decimal(i));
      return;
    }
    // Outputs made before keep the decimals they share.
    auto values = std::make_shared<std::vector<double>>();
    // Taking over the old capacity keeps the room reserved for the steps still to come.
    values->reserve(column.decimals->capacity());
    for (const decimal::Decimal& kept : *column.decimals) values->push_back(kept.to_f64());
    column.values = std::move(values);
    column.decimals.reset();
  }
  column.values->push_back(numbers.f64(i));
}

void MetricSeries::append(const StepObservations& step) {
  const fields::ObservedValues& observed = step.observables;
  // A step without values adds no block, so it does not count as a step that the fields skipped.
  if (observed.empty()) return;
  const std::size_t at = blocks_.size();
  blocks_.push_back(step.block);
  if (expected_ > 0) --expected_;
  const fields::ObservedNumbers& numbers = observed.numbers();
  // Laid out as the step before, whose columns were all whole: each column had a
  // value at that step, so its steps stay implied.
  if (observed.layout() == layout_ && whole_) {
    Target* const targets = targets_.data();
    numbers.each_value(
        [&](std::size_t i, double value) {
          if (targets[i].values != nullptr) [[likely]] {
            targets[i].values->push_back(value);
            return;
          }
          // The column still holds decimals. `put` turns it into doubles in a new vector, so the
          // remembered address has to be replaced before the next step.
          put(places_[i], numbers, i);
          targets[i] = {columns_[places_[i]].values.get(), nullptr};
        },
        [&](std::size_t i, const decimal::Decimal& value) {
          if (targets[i].decimals != nullptr)
            targets[i].decimals->push_back(value);
          else
            targets[i].values->push_back(value.to_f64());
        });
    return;
  }
  if (observed.layout() != layout_) {
    places_.clear();
    const fields::ObservedLayout& fields = *observed.layout();
    for (std::size_t i = 0; i < fields.size(); ++i) places_.push_back(column_of(fields[i], numbers.came_as_decimal(i)));
    layout_ = observed.layout();
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    SeriesColumn& column = columns_[places_[i]];
    // Without a gap, the next value belongs to step `first_step + size()`. A column starting at
    // step 2 with 3 values expects step 5; if the value comes at step 6, the steps 2, 3, 4 are
    // written out and 6 follows. This must be checked before `put` changes the size.
    if (column.steps.empty() && column.first_step + column.size() != at) {
      column.steps.resize(column.size());
      std::iota(column.steps.begin(), column.steps.end(), column.first_step);
    }
    if (!column.steps.empty()) column.steps.push_back(at);
    put(places_[i], numbers, i);
  }
  // Each column keeps its values apart from the column list, so these addresses hold
  // however many columns are made later.
  targets_.clear();
  // One column with written-out steps rules the short path out, because that path adds values
  // without recording their steps.
  whole_ = true;
  for (const std::size_t place : places_) {
    const SeriesColumn& column = columns_[place];
    targets_.push_back({column.values.get(), column.decimals.get()});
    whole_ = whole_ && column.steps.empty();
  }
}

sim::Result<std::vector<NamedSeries>> series_output(const MetricSeries& series, const sim::SimulationTime& time,
                                                    const lang::SealedParameters& parameters) {
  // Every step reported something, so every block is dated, once; a block the clock
  // cannot date is reported by the first series that holds it.
  const std::vector<std::uint64_t>& blocks = series.blocks();
  const auto shared_seconds = std::make_shared<std::vector<std::int64_t>>(blocks.size());
  std::vector<std::int64_t>& seconds = *shared_seconds;
  std::vector<std::size_t> undated;  // steps, in order
  for (std::size_t step = 0; step < blocks.size(); ++step) {
    auto at = time.try_timestamp_at(blocks[step]);
    if (at)
      seconds[step] = unix_seconds(*at);
    else
      undated.push_back(step);
  }
  // The first pass kept only the step's number, so the clock is asked again for its error. Call
  // this only for steps in `undated`, where there is an error to take.
  const auto undatable = [&](std::size_t step) -> sim::ErrorReport {
    return std::move(time.try_timestamp_at(blocks[step]).error());
  };
  std::vector<NamedSeries> out;
  out.reserve(series.size());
  for (const SeriesColumn& column : series.columns()) {
    auto name = parameters.field_name(column.field);
    if (!name) return std::unexpected(sim::ErrorReport::msg(name.error().to_string()));
    const std::size_t count = column.size();
    NamedSeries named{std::move(*name),
                      {},
                      column.decimals ? SeriesValues(ColumnStretch<decimal::Decimal>(column.decimals, 0, count))
                                      : SeriesValues(ColumnStretch<double>(column.values, 0, count))};
    // The column covers the steps from `first_step` up to `first_step + count`. With first step 3
    // and 4 values that is 3 to 6: of undated steps 1 and 8, the search finds 8, which lies
    // outside, so the series is good.
    if (column.steps.empty()) {
      const auto missing = std::ranges::lower_bound(undated, column.first_step);
      if (missing != undated.end() && *missing < column.first_step + count) return std::unexpected(undatable(*missing));
      named.block_timestamps = {shared_seconds, column.first_step, count};
    } else {
      std::vector<std::int64_t> stamps;
      stamps.reserve(count);
      for (const std::size_t step : column.steps) {
        if (std::ranges::binary_search(undated, step)) return std::unexpected(undatable(step));
        stamps.push_back(seconds[step]);
      }
      named.block_timestamps = ColumnStretch<std::int64_t>(std::move(stamps));
    }
    out.push_back(std::move(named));
  }
  return out;
}

}  // namespace kvq::engine
