#include "simulation/series_dict.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bind/convert.hpp"
#include "bind/py_error.hpp"
#include "kvq/engine/series/unix_pairs.hpp"
#include "kvq/fields/field_index.hpp"

namespace kvq::python {

namespace {

struct Series {
  fields::SimulationField field;
  py::Ref timestamps;                         // list of ints
  py::Ref values;                             // list of floats
  std::optional<sim::ErrorReport> undatable;  // the first of its blocks the clock could not date
  // The last value appended: a series that holds its value from block to block
  // (most do) appends the same float object again. Never a NaN: lists compare
  // their items by identity first, and two NaN points must stay unequal.
  py::Ref last;
  std::uint64_t last_bits = 0;
};

void append(PyObject* list, const py::Ref& item) { py::check_status(PyList_Append(list, item.get())); }

void append_value(Series& s, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (!s.last || bits != s.last_bits || std::isnan(value)) {
    s.last = py::to_py(value);
    s.last_bits = bits;
  }
  append(s.values.get(), s.last);
}

}  // namespace

std::expected<py::Ref, sim::ErrorReport> collect_series_dict(engine::Simulator& simulator) {
  std::vector<Series> series;
  fields::FieldIndex index;
  fields::LayoutPtr last_layout;
  std::vector<std::size_t> positions;  // of the last step's fields in `series`
  // Once a point cannot be dated the answer is that error (or the run's): nothing
  // more is kept, but the run goes on, since its own failure wins.
  bool failed = false;
  while (true) {
    auto step = simulator.next();
    if (!step) return std::unexpected(std::move(step.error()));
    const std::optional<engine::StepObservations>& observed = *step;
    if (!observed.has_value()) break;
    const engine::StepObservations& made = *observed;
    const auto at = simulator.time.try_timestamp_at(made.block);
    failed = failed || !at;
    const py::Ref timestamp = failed ? py::Ref() : py::to_py(engine::unix_seconds(*at));
    // A step laid out as the last one has its fields where the last one had them.
    const bool known = made.observables.layout() == last_layout;
    if (!known) positions.clear();
    const fields::ObservedNumbers& values = made.observables.numbers();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!known) {
        const fields::SimulationField& field = (*made.observables.layout())[i];
        auto position =
            index.find(field, [&](std::size_t k) -> const fields::SimulationField& { return series[k].field; });
        if (!position) {
          index.insert(field.hash(), series.size());
          position = series.size();
          series.push_back({field, py::new_list(0), py::new_list(0), std::nullopt, py::Ref(), 0});
        }
        positions.push_back(*position);
      }
      Series& s = series[positions[i]];
      if (!at && !s.undatable) s.undatable = sim::ErrorReport(at.error());
      if (failed) continue;
      append(s.timestamps.get(), timestamp);
      append_value(s, values.f64(i));
    }
    last_layout = made.observables.layout();
  }
  py::Ref result = py::check(PyDict_New());
  for (Series& s : series) {
    auto name = simulator.shared_state.parameters.field_name(s.field);
    if (!name) return std::unexpected(sim::ErrorReport::msg(name.error().to_string()));
    if (s.undatable) return std::unexpected(std::move(*s.undatable));
    py::Ref inner = py::check(PyDict_New());
    py::check_status(PyDict_SetItemString(inner.get(), "block_timestamps", s.timestamps.get()));
    py::check_status(PyDict_SetItemString(inner.get(), "values", s.values.get()));
    py::check_status(PyDict_SetItem(result.get(), py::to_py(*name).get(), inner.get()));
  }
  return result;
}

}  // namespace kvq::python
