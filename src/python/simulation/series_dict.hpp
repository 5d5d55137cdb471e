#pragma once
// run_to_dict's answer, built while the simulator runs: each observed value goes
// straight into its metric's Python lists, so a long run holds its numbers once,
// as the Python objects it returns, and every point of one step shares one
// timestamp object.
#include <expected>

#include "bind/ref.hpp"
#include "kvq/engine/run/simulator.hpp"
#include "kvq/sim/error_report.hpp"

namespace kvq::python {

// Runs `simulator` to the end: {metric name: {"block_timestamps": [whole Unix
// seconds], "values": [floats, NaN for no value]}} in the order the metrics were
// first observed. A failed step wins over everything else; then, metric by metric
// in that order, a name the registry cannot render or a block the clock cannot date.
std::expected<py::Ref, sim::ErrorReport> collect_series_dict(engine::Simulator& simulator);

}  // namespace kvq::python
