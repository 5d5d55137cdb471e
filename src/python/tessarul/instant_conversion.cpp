/*
 * Converts Python datetimes and Unix seconds to the simulator's clock, reporting a value outside
 * its range as ValueError.
 */
#include "tessarul/instant_conversion.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>

#include "bind/convert.hpp"
#include "values/utc_datetime.hpp"

namespace kvq::python {

sim::UtcTime instant_from_py(PyObject* value) {
  try {
    return utc_time_from_py(value);
  } catch (const py::ErrorAlreadySet&) {
    // Only an OverflowError is reworded; other exceptions go on unchanged. The old error is
    // cleared before the new one is raised.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw;
    PyErr_Clear();
    py::raise_value_error("invalid or out-of-range date");
  }
}

std::vector<sim::UtcTime> instants_from_py(PyObject* value) {
  Py_ssize_t length = py::sequence_length(value);
  std::vector<sim::UtcTime> instants;
  instants.reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    py::Ref item = py::check(PySequence_GetItem(value, i));
    instants.push_back(instant_from_py(item.get()));
  }
  return instants;
}

sim::UtcTime instant_from_unix_seconds(std::int64_t seconds) {
  // The most whole seconds whose nanosecond count fits the clock, 9223372036 for a 64-bit count.
  // The test must come before the conversion, which multiplies by 10^9 and would overflow.
  constexpr std::int64_t kLimit = std::numeric_limits<sim::UtcDuration::rep>::max() / 1'000'000'000;
  if (seconds > kLimit || seconds < -kLimit)
    py::raise_value_error(fmt::format("Cannot convert {} to a datetime", seconds));
  return sim::UtcTime{std::chrono::seconds{seconds}};
}

}  // namespace kvq::python
