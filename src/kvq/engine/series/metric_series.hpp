#pragma once
// The series a run collects, and their output form: one list of whole Unix seconds
// beside one of doubles per metric name. Each step's block is kept once, for every
// series; each field keeps a column of doubles, or of decimals while every value
// comes as one (made doubles where output reads them), which its outputs share
// rather than copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvq/decimal/decimal.hpp"
#include "kvq/engine/observation/step_observations.hpp"
#include "kvq/engine/series/column_stretch.hpp"
#include "kvq/engine/series/series_values.hpp"
#include "kvq/fields/field_index.hpp"
#include "kvq/fields/observed_numbers.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::engine {

// One field's values, one per step that reported it, from the first such step on.
// While the field has been reported at every step since its first, its steps are
// implied; the first step it skips writes them out. Values that came as decimals
// are kept as decimals while every value of the field does, to be made doubles
// only where read; the first that comes as a double turns the column to doubles.
struct SeriesColumn {
  fields::SimulationField field;
  // NaN: no value. One of the two holds the values. Only ever appended to, so
  // outputs share them, each showing the values they had when it was made.
  std::shared_ptr<std::vector<double>> values;
  std::shared_ptr<std::vector<decimal::Decimal>> decimals;
  std::size_t first_step = 0;
  std::vector<std::size_t> steps;  // of each value, once the field has skipped a step

  std::size_t size() const { return decimals ? decimals->size() : values->size(); }
  // Value `i` as output gives it.
  double value(std::size_t i) const { return decimals ? (*decimals)[i].to_f64() : (*values)[i]; }
  // The step of value `i`.
  std::size_t step_of(std::size_t i) const { return steps.empty() ? first_step + i : steps[i]; }
};

// Every field's column, in the order the fields were first reported, over the
// blocks of the steps that reported anything.
class MetricSeries {
 public:
  // Moved, never copied: a copy would append to the original's columns.
  MetricSeries() = default;
  MetricSeries(MetricSeries&&) noexcept = default;
  MetricSeries& operator=(MetricSeries&&) noexcept = default;
  MetricSeries(const MetricSeries&) = delete;
  MetricSeries& operator=(const MetricSeries&) = delete;

  // Room for `steps` more steps, in the block list and in every column made later.
  void expect_steps(std::size_t steps);
  // Adds the step's value of every field it reports. The steps of one run report
  // mostly the same fields in the same order: a step laid out as the one before it
  // goes to the same columns without looking a field up.
  void append(const StepObservations& step);

  std::size_t size() const noexcept { return columns_.size(); }
  bool empty() const noexcept { return columns_.empty(); }
  const std::vector<SeriesColumn>& columns() const noexcept { return columns_; }
  const std::vector<std::uint64_t>& blocks() const noexcept { return blocks_; }
  const SeriesColumn* find(const fields::SimulationField& field) const;

 private:
  std::optional<std::size_t> position(const fields::SimulationField& field) const;
  // The column of `field`, made (starting at the latest step, of decimals when
  // `decimal`) when it has none.
  std::size_t column_of(const fields::SimulationField& field, bool decimal);
  // Value `i` of `numbers` onto the column at `place`, which becomes one of doubles
  // when a double comes to a column of decimals.
  void put(std::size_t place, const fields::ObservedNumbers& numbers, std::size_t i);

  // Where a step's entry goes: the values or the decimals of its column.
  struct Target {
    std::vector<double>* values;
    std::vector<decimal::Decimal>* decimals;
  };

  std::vector<std::uint64_t> blocks_;  // of each step
  std::vector<SeriesColumn> columns_;
  fields::FieldIndex index_;
  fields::LayoutPtr layout_;         // of the latest step
  std::vector<std::size_t> places_;  // the column of each of its entries
  std::vector<Target> targets_;      // of those columns
  bool whole_ = false;               // those columns' steps all implied
  std::size_t expected_ = 0;         // steps still to come, as far as known
};

struct NamedSeries {
  std::string name;                              // the field's canonical text
  ColumnStretch<std::int64_t> block_timestamps;  // whole Unix seconds
  SeriesValues values;                           // NaN: no value
};

// Every series under its metric name, in the order of `series`, sharing its columns
// and one list of the steps' timestamps: steps appended later leave it as it is. A
// block the clock cannot date, or a field the registry cannot name, ends the
// conversion.
sim::Result<std::vector<NamedSeries>> series_output(const MetricSeries& series, const sim::SimulationTime& time,
                                                    const lang::SealedParameters& parameters);

}  // namespace kvq::engine
