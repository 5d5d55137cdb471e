#pragma once
// Instants entering the provider from Python. The clock holds
// 1677-09-21T00:12:43.145224192Z to 2262-04-11T23:47:16.854775807Z; a value beyond
// it is refused, never wrapped or clamped.
#include <Python.h>

#include <cstdint>
#include <vector>

#include "bind/convert.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::python {

// An aware datetime in datetime.timezone.utc (the TypeError / ValueError texts of
// utc_time_from_py); one outside the clock's range is ValueError
// "invalid or out-of-range date".
sim::UtcTime instant_from_py(PyObject* value);

// A sequence (not a str) of such datetimes, converted in order; the first failure
// is raised.
std::vector<sim::UtcTime> instants_from_py(PyObject* value);

// Whole seconds since the epoch; outside the clock's range ValueError
// "Cannot convert {s} to a datetime".
sim::UtcTime instant_from_unix_seconds(std::int64_t seconds);

// A parameter type for the provider's date-time arguments.
struct Instant {
  sim::UtcTime time;
};

}  // namespace kvq::python

namespace kvq::py {
template <>
inline python::Instant from_python<python::Instant>(PyObject* value) {
  return {python::instant_from_py(value)};
}
}  // namespace kvq::py
