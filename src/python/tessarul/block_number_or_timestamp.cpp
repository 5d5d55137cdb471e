/*
 * Gives Python a value that is either a block number or a UTC instant, held as one variant. Two
 * static methods build it, each choosing one alternative, and the text and comparison slots read
 * it back through value_of. Text forms go to whole seconds, while equality compares the stored
 * variant itself, so two instants within one second can print alike and still differ. The Python
 * slots run inside guarded_object.
 */
#include "tessarul/block_number_or_timestamp.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <string>

#include "bind/declare.hpp"
#include "bind/guard.hpp"
#include "tessarul/instant_conversion.hpp"
#include "values/utc_datetime.hpp"

namespace kvq::python {

// constinit makes the declaration ready before dynamic initializers run, and the block at the end
// of the file is one of those.
constinit py::ClassDecl<BlockNumberOrTimestampValue> block_number_or_timestamp_class{
    {.name = "BlockNumberOrTimestamp", .module = "tessarul"}};

py::Ref wrap_block_number_or_timestamp(market_data::BlockNumberOrTimestamp value) {
  return py::wrap(block_number_or_timestamp_class, BlockNumberOrTimestampValue{value});
}

namespace {

py::Ref block_number(std::uint64_t n) { return wrap_block_number_or_timestamp(n); }

// A datetime first; when that fails for any reason but a datetime beyond the
// clock's range, a signed 64-bit count of seconds.
py::Ref timestamp(PyObject* t) {
  // The order matters: an int is expected to fail here and fall through to the seconds branch, so
  // a failure is not yet the caller's error.
  try {
    return wrap_block_number_or_timestamp(utc_time_from_py(t));
  } catch (const py::ErrorAlreadySet&) {
    // An overflow means the argument was a datetime, only too far away, so trying it as seconds
    // would hide the real cause behind a TypeError.
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_Clear();
      py::raise_value_error("invalid or out-of-range date");
    }
    // The Python error must be cleared as well as the C++ exception caught, or the next conversion
    // would run with an error still pending.
    PyErr_Clear();
  }
  std::int64_t seconds = 0;
  try {
    // Whatever error this conversion sets is replaced by one TypeError that names both accepted
    // types.
    seconds = py::from_python<std::int64_t>(t);
  } catch (const py::ErrorAlreadySet&) {
    PyErr_Clear();
    py::raise_type_error("Expected datetime.datetime or int");
  }
  // Outside the try, so an error from the range conversion reaches the caller unchanged.
  return wrap_block_number_or_timestamp(instant_from_unix_seconds(seconds));
}

struct Fields {
  std::chrono::year_month_day date;
  std::chrono::hh_mm_ss<std::chrono::seconds> clock;
};

// Floors twice, so instants before 1970 split properly: half a second before the epoch floors to
// -1 s, then to the day 1969-12-31, leaving 86399 s, or 23:59:59. Truncation would give 1970-01-01
// 00:00:00.
Fields fields_of(sim::UtcTime time) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  auto day = std::chrono::floor<std::chrono::days>(seconds);
  return {std::chrono::year_month_day{day}, std::chrono::hh_mm_ss{seconds - day}};
}

std::string str_text(const market_data::BlockNumberOrTimestamp& value) {
  if (const auto* block = std::get_if<std::uint64_t>(&value)) return fmt::format("BlockNumber({})", *block);
  Fields f = fields_of(std::get<sim::UtcTime>(value));
  return fmt::format("Timestamp({:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC)", int{f.date.year()}, unsigned{f.date.month()},
                     unsigned{f.date.day()}, f.clock.hours().count(), f.clock.minutes().count(),
                     f.clock.seconds().count());
}

std::string repr_text(const market_data::BlockNumberOrTimestamp& value) {
  if (const auto* block = std::get_if<std::uint64_t>(&value))
    return fmt::format("BlockNumberOrTimestamp.block_number({})", *block);
  // The numbers are not zero-padded as in str_text: the text is a Python expression, and Python
  // rejects integer literals such as 09.
  Fields f = fields_of(std::get<sim::UtcTime>(value));
  return fmt::format(
      "BlockNumberOrTimestamp.timestamp(datetime.datetime({}, {}, {}, {}, {}, {}, tzinfo=datetime.timezone.utc))",
      int{f.date.year()}, unsigned{f.date.month()}, unsigned{f.date.day()}, f.clock.hours().count(),
      f.clock.minutes().count(), f.clock.seconds().count());
}

const market_data::BlockNumberOrTimestamp& value_of(PyObject* self) {
  return py::instance_of(block_number_or_timestamp_class, self)->value.value;
}

PyObject* bnt_str(PyObject* self) {
  return py::guarded_object([&] { return py::to_py(str_text(value_of(self))); });
}

PyObject* bnt_repr(PyObject* self) {
  return py::guarded_object([&] { return py::to_py(repr_text(value_of(self))); });
}

// Equality against any other type is False (not NotImplemented); there is no order.
PyObject* bnt_compare(PyObject* self, PyObject* other, int op) {
  return py::guarded_object([&] {
    if (op != Py_EQ && op != Py_NE) {
      if (op < Py_LT || op > Py_GE) kvq::panic("invalid compareop");
      // NotImplemented lets Python try the other operand and then raise its own TypeError for an
      // ordering.
      return py::Ref::borrow(Py_NotImplemented);
    }
    // The type check must come first, since value_of needs an instance of the class.
    bool equal = PyObject_TypeCheck(other, py::type_object(block_number_or_timestamp_class)) &&
                 value_of(self) == value_of(other);
    // One expression serves both operators: for unequal values under !=, false == false gives
    // True.
    return py::to_py_bool(equal == (op == Py_EQ));
  });
}

constexpr const char* kTimestampDoc =
    "A bound at an instant: `t` is a datetime.datetime in datetime.timezone.utc, or whole seconds since\n"
    "1970-01-01T00:00:00 UTC.\n"
    "\n"
    "Instants run from 1677-09-21T00:12:43.145224192Z to 2262-04-11T23:47:16.854775807Z: a datetime beyond\n"
    "them raises ValueError \"invalid or out-of-range date\", seconds beyond them ValueError\n"
    "\"Cannot convert {s} to a datetime\".";

// Setting a rich comparison without a hash slot leaves the instances unhashable in Python.
auto block_number_or_timestamp_block = py::block<block_number_or_timestamp_class>(
    py::static_method<"block_number", &block_number, "n">(),
    py::static_method<"timestamp", &timestamp, "t">(kTimestampDoc), py::type_slot(Py_tp_str, &bnt_str),
    py::type_slot(Py_tp_repr, &bnt_repr), py::type_slot(Py_tp_richcompare, &bnt_compare));

}  // namespace
}  // namespace kvq::python
