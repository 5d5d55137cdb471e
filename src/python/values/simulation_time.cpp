/*
 * Gives Python a traced view of a simulation clock: its start and stop blocks, the first block its
 * provider knows, and conversions between block numbers and times. A call opens a span, reads the
 * clock through `time.inner.read()`, logs the outcome as text and hands the value back as an int,
 * a datetime or None. Lookups that can fail pass through `value_or_raise`, which logs the error
 * and leaves by exception, so the "Ok(...)" lines after it run for successful results alone. The
 * table at the end ties the functions to the Python class.
 */
#include <fmt/format.h>

#include <optional>

#include "bind/declare.hpp"
#include "kvq/log/log.hpp"
#include "values/log_return.hpp"
#include "values/simulation_clock.hpp"
#include "values/utc_datetime.hpp"

namespace kvq::python {

// `constinit` has the declaration ready before any dynamic initialisation, so the static block at
// the end can refer to it whatever the order of initialisation.
constinit py::ClassDecl<SimulationTimeValue> simulation_time_class{
    {.name = "SimulationTime", .module = "kvq_sdk", .doc = "mirror of [`simulator::SimulationClock`]"}};

py::Ref wrap_simulation_time(SimulationTimeRef time) {
  return py::wrap(simulation_time_class, SimulationTimeValue{std::move(time)});
}

namespace {

using Value = SimulationTimeValue;

// Each method runs in a span named after it; its result's debug text closes the span.

std::string optional_text(std::optional<std::uint64_t> value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

std::string optional_text(const std::optional<sim::UtcTime>& value) {
  return value ? fmt::format("Some({})", sim::to_rfc3339(*value)) : std::string("None");
}

std::uint64_t start_block(const Value& time) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "start_block");
  std::uint64_t block = time.inner.read()->start_block;
  KVQ_LOG_RETURN(trace, kClockTarget, fmt::format("{}", block));
  return block;
}

std::optional<std::uint64_t> stop_block(const Value& time) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "stop_block");
  std::optional<std::uint64_t> block = time.inner.read()->stop_block;
  KVQ_LOG_RETURN(trace, kClockTarget, optional_text(block));
  return block;
}

py::Ref start_time(const Value& time) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "start_time");
  sim::UtcTime start = time.inner.read()->start_timestamp();
  KVQ_LOG_RETURN(trace, kClockTarget, sim::to_rfc3339(start));
  return to_py_datetime(start);
}

// The first block the provider knows: block 0 of the simulated provider, the first
// listed block of the historical one (none when it lists none).
std::optional<sim::BlockInfo> first_known(const Value& time) {
  const sim::BlockProvider& provider = time.inner.read()->block_provider;
  if (const auto* listed = std::get_if<sim::TessarulBlockProvider>(&provider)) {
    if (listed->cache.empty()) return std::nullopt;
    return listed->cache.front();
  }
  return sim::BlockInfo{0, sim::kGenesis};
}

std::optional<std::uint64_t> first_block(const Value& time) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "first_block");
  auto first = first_known(time);
  // A provider that lists no blocks gives an empty optional here, which is logged as "None".
  // `first_time` follows the same path and returns Python's None.
  std::optional<std::uint64_t> block = first ? std::optional(first->number) : std::nullopt;
  KVQ_LOG_RETURN(trace, kClockTarget, optional_text(block));
  return block;
}

py::Ref first_time(const Value& time) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "first_time");
  auto first = first_known(time);
  std::optional<sim::UtcTime> at = first ? std::optional(first->timestamp) : std::nullopt;
  KVQ_LOG_RETURN(trace, kClockTarget, optional_text(at));
  return at ? to_py_datetime(*at) : py::none();
}

// A failed lookup closes the span with the error's text, then raises.
template <class T>
T value_or_raise(std::expected<T, sim::SimulatorError> result) {
  // The caller must have its span open already, since the error text is logged into it. The
  // dereference at the end relies on the raise not returning: an `expected` that holds an error
  // has no value to move out.
  if (!result) {
    KVQ_LOG_RETURN(trace, kClockTarget, fmt::format("Err({})", result.error().to_string()));
    raise_simulator_error(result.error());
  }
  return *std::move(result);
}

std::uint64_t block_at(const Value& time, UtcDateTime at) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "block_at");
  // The datetime was converted while the arguments were read, so a naive or non-UTC one fails
  // before this span opens.
  std::uint64_t block = value_or_raise(time.inner.read()->block_at_timestamp(at.time));
  KVQ_LOG_RETURN(trace, kClockTarget, fmt::format("Ok({})", block));
  return block;
}

std::uint64_t block_at_timestamp(const Value& time, std::int64_t timestamp) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "block_at_timestamp");
  auto lent = time.inner.read();  // a poisoned reference fails before the timestamp is looked at
  std::int64_t nanoseconds = 0;
  // Seconds become nanoseconds in 64 bits, so the product must be checked. 9223372036 still fits,
  // while 9223372037 overflows and is reported as an invalid timestamp, as is the matching case on
  // the negative side.
  if (__builtin_mul_overflow(timestamp, std::int64_t{1'000'000'000}, &nanoseconds)) {
    // The type argument is spelled out because a bare `std::unexpected` does not tell the template
    // its value type. The call leaves by exception, so the unset `nanoseconds` is not used.
    value_or_raise<std::uint64_t>(std::unexpected(sim::SimulatorError::invalid_timestamp(timestamp)));
  }
  std::uint64_t block = value_or_raise(lent->block_at_timestamp(sim::UtcTime{sim::UtcDuration{nanoseconds}}));
  KVQ_LOG_RETURN(trace, kClockTarget, fmt::format("Ok({})", block));
  return block;
}

// Shared by `time_at` and `timestamp_at`. It opens no span and logs into the one its caller
// opened, so both methods record the RFC 3339 text, even though `timestamp_at` returns an integer.
sim::UtcTime time_of(const Value& time, std::uint64_t block) {
  sim::UtcTime at = value_or_raise(time.inner.read()->try_timestamp_at(block));
  KVQ_LOG_RETURN(trace, kClockTarget, fmt::format("Ok({})", sim::to_rfc3339(at)));
  return at;
}

py::Ref time_at(const Value& time, std::uint64_t block) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "time_at");
  return to_py_datetime(time_of(time, block));
}

std::int64_t timestamp_at(const Value& time, std::uint64_t block) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "timestamp_at");
  // Floor rather than a plain cast, which would round towards zero: half a second before the epoch
  // gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(time_of(time, block)).time_since_epoch().count();
}

py::Ref clock_at(const Value& time, std::uint64_t block) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "clock_at");
  // No lookup happens here: the requested number is logged and passed on as given, unlike in
  // `time_at`, where the clock can refuse it.
  KVQ_LOG_RETURN(trace, kClockTarget, fmt::format("SimulationClock {{ current_block: {} }}", block));
  return wrap_clock(time.inner, block);
}

PyObject* time_repr(PyObject* self) {
  return py::guarded_object([&] {
    auto time = py::instance_of(simulation_time_class, self)->borrow();
    // Goes through the traced getters, so a repr also records a "start_block" and a "stop_block"
    // span. With start 100 and no stop, the text is `SimulationTime { start_block: 100,
    // stop_block: None }`.
    std::uint64_t start = start_block(*time);
    std::optional<std::uint64_t> stop = stop_block(*time);
    std::string stop_text = stop ? fmt::format("Some({})", *stop) : "None";
    return py::to_py(fmt::format("SimulationTime {{ start_block: {}, stop_block: {} }}", start, stop_text));
  });
}

// The strings after a function pointer are the Python names of its parameters, so renaming one
// breaks callers that pass it by keyword.
auto simulation_time_block = py::block<simulation_time_class>(
    py::method<"start_block", &start_block>(), py::method<"start_time", &start_time>(),
    py::method<"stop_block", &stop_block>(), py::method<"block_at", &block_at, "time">(),
    py::method<"block_at_timestamp", &block_at_timestamp, "timestamp">(), py::method<"first_block", &first_block>(),
    py::method<"first_time", &first_time>(), py::method<"time_at", &time_at, "block">(),
    py::method<"timestamp_at", &timestamp_at, "block">(), py::method<"clock_at", &clock_at, "block">(),
    py::type_slot(Py_tp_repr, &time_repr));

}  // namespace
}  // namespace kvq::python
