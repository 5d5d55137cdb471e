#pragma once
// The clock's UTC instants as Python datetimes and timedeltas (microsecond
// precision, finer parts dropped). Only aware datetimes in datetime.timezone.utc are
// taken: a naive one is a TypeError, another zone a ValueError.
#include "bind/convert.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::python {

py::Ref to_py_datetime(sim::UtcTime time);
py::Ref to_py_timedelta(sim::UtcDuration duration);
// A datetime outside the instants the clock holds raises OverflowError.
sim::UtcTime utc_time_from_py(PyObject* value);

// A parameter type for declared methods: converted with utc_time_from_py.
struct UtcDateTime {
  sim::UtcTime time;
};

}  // namespace kvq::python

namespace kvq::py {
template <>
inline python::UtcDateTime from_python<python::UtcDateTime>(PyObject* value) {
  return {python::utc_time_from_py(value)};
}
}  // namespace kvq::py
