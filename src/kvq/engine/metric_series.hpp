#pragma once
// The series a run collects: each field's observations in output order, and their
// output form, one list of whole Unix seconds beside one of doubles per metric name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kvq/engine/step_observations.hpp"
#include "kvq/lang/block_series.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::engine {

// Field -> its values, one per observation step that reported it, in step order.
using MetricSeries = revertible::InsertionMap<fields::SimulationField, std::vector<lang::BlockValue>>;

// Where each entry of the latest accumulated step went in the series, by the entry's
// position: the steps of one run report mostly the same fields in the same order, so
// a field found at its remembered place is appended to without a lookup, and a step
// of the same layout as the latest is appended without comparing its fields.
struct SeriesPlaces {
  fields::LayoutPtr layout;
  std::vector<std::size_t> places;
};

// Adds the step's value of every field it reports to that field's series; `places`
// comes from the previous step folded into `series` (or is empty) and is updated.
void accumulate(MetricSeries& series, const StepObservations& step, SeriesPlaces& places);

struct NamedSeries {
  std::string name;                            // the field's canonical text
  std::vector<std::int64_t> block_timestamps;  // whole Unix seconds
  std::vector<double> values;                  // NaN: no value
};

// Every series under its metric name, in the order of `series`. A block the clock
// cannot date, or a field the registry cannot name, ends the conversion.
sim::Result<std::vector<NamedSeries>> series_output(const MetricSeries& series, const sim::SimulationTime& time,
                                                    const lang::SealedParameters& parameters);

}  // namespace kvq::engine
