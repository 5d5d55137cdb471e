/*
 * Converts between the clock's nanosecond instants or durations and Python's datetime objects,
 * using the datetime C API. On the way out, values are floored to microseconds and split into
 * calendar or day parts. On the way in, type, zone and range are checked in that order before the
 * nanosecond value is built.
 */
#include "values/utc_datetime.hpp"

// clang-format off
#include <datetime.h>
// clang-format on

#include <chrono>
#include <limits>

#include "bind/arguments.hpp"

namespace kvq::python {
namespace {

using Micros = std::chrono::microseconds;

// The datetime C API, imported on first use (the interpreter caches the capsule).
PyDateTime_CAPI* datetime_api() {
  // `PyDateTimeAPI` is a static pointer private to this source file, so it must be filled here
  // even if another file has imported the API. A failed import leaves it null with a Python error
  // set, which the throw passes on.
  if (PyDateTimeAPI == nullptr) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw py::ErrorAlreadySet{};
  }
  return PyDateTimeAPI;
}

int as_int(auto value) { return static_cast<int>(value); }

}  // namespace

py::Ref to_py_datetime(sim::UtcTime time) {
  PyDateTime_CAPI* api = datetime_api();
  // Floor keeps the later parts non-negative for instants before 1970: one nanosecond before the
  // epoch becomes 1969-12-31 23:59:59.999999.
  auto micros = std::chrono::floor<Micros>(time);
  auto day = std::chrono::floor<std::chrono::days>(micros);
  std::chrono::year_month_day date{day};
  std::chrono::hh_mm_ss<Micros> clock{micros - day};
  return py::check(api->DateTime_FromDateAndTime(
      as_int(date.year()), as_int(unsigned{date.month()}), as_int(unsigned{date.day()}), as_int(clock.hours().count()),
      as_int(clock.minutes().count()), as_int(clock.seconds().count()), as_int(clock.subseconds().count()),
      api->TimeZone_UTC, api->DateTimeType));
}

py::Ref to_py_timedelta(sim::UtcDuration duration) {
  PyDateTime_CAPI* api = datetime_api();
  auto micros = std::chrono::floor<Micros>(duration);
  // Only the day count may be negative, as in Python's own timedelta. For -1.5 seconds this gives
  // -1 day, 86398 seconds and 500000 microseconds.
  auto days = std::chrono::floor<std::chrono::days>(micros);
  auto rest = micros - days;
  auto seconds = std::chrono::floor<std::chrono::seconds>(rest);
  return py::check(api->Delta_FromDelta(as_int(days.count()), as_int(seconds.count()), as_int((rest - seconds).count()),
                                        1, api->DeltaType));
}

sim::UtcTime utc_time_from_py(PyObject* value) {
  PyDateTime_CAPI* api = datetime_api();
  if (!PyObject_TypeCheck(value, api->DateTimeType)) py::raise_cannot_convert(value, "PyDateTime");
  PyObject* zone = PyDateTime_DATE_GET_TZINFO(value);
  if (zone == Py_None) py::raise_type_error("expected a datetime with non-None tzinfo");
  // Zones are compared by equality with `timezone.utc`, not by offset, so a `ZoneInfo("UTC")` is
  // refused too. The comparison can run Python code and fail, hence the separate negative case.
  int same = PyObject_RichCompareBool(zone, api->TimeZone_UTC, Py_EQ);
  if (same < 0) throw py::ErrorAlreadySet{};
  if (same == 0) py::raise_value_error("expected datetime.timezone.utc");

  std::chrono::sys_days day{std::chrono::year{PyDateTime_GET_YEAR(value)} /
                            static_cast<unsigned>(PyDateTime_GET_MONTH(value)) /
                            static_cast<unsigned>(PyDateTime_GET_DAY(value))};
  auto micros = std::chrono::time_point_cast<Micros>(day) + std::chrono::hours{PyDateTime_DATE_GET_HOUR(value)} +
                std::chrono::minutes{PyDateTime_DATE_GET_MINUTE(value)} +
                std::chrono::seconds{PyDateTime_DATE_GET_SECOND(value)} +
                Micros{PyDateTime_DATE_GET_MICROSECOND(value)};
  // Years 1 to 9999 fit microseconds; the clock's nanoseconds hold about 1677 to 2262.
  constexpr auto kLimit = std::numeric_limits<sim::UtcDuration::rep>::max() / 1000;
  // Must come before the cast, which multiplies by 1000 and would overflow. The limit is
  // 9223372036854775 microseconds, the largest count whose nanoseconds still fit in 64 bits.
  if (micros.time_since_epoch().count() > kLimit || micros.time_since_epoch().count() < -kLimit)
    py::raise_out_of_range();
  return std::chrono::time_point_cast<sim::UtcDuration>(micros);
}

}  // namespace kvq::python
