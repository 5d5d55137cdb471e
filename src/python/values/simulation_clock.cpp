/*
 * Answers Python's questions about simulation time from a block number and a reference to the
 * engine's time record. Nothing is cached: current_utc looks up the block's timestamp on each
 * call, and both the current and the elapsed time are derived from it. Each method also traces its
 * result.
 */
#include "values/simulation_clock.hpp"

#include <fmt/format.h>

#include "bind/binding_error.hpp"
#include "bind/declare.hpp"
#include "kvq/log/log.hpp"
#include "values/log_return.hpp"
#include "values/utc_datetime.hpp"

namespace kvq::python {

constinit py::ClassDecl<SimulationClockValue> simulation_clock_class{
    {.name = "SimulationClock", .module = "kvq_sdk", .doc = "mirror of [`simulator::SimulationClock`]"}};

// The block comes first in the aggregate, though it is the second argument here.
py::Ref wrap_clock(SimulationTimeRef time, std::uint64_t block) {
  return py::wrap(simulation_clock_class, SimulationClockValue{block, std::move(time)});
}

void raise_simulator_error(const sim::SimulatorError& error) {
  py::raise(py::binding_error_into_pyerr(
      py::BindingLayerError::wrap(py::BindingErrorKind::Simulator, error.to_string(), error.debug())));
}

namespace {

// Each method runs in a span named after it; its result's debug text closes the span.

sim::UtcTime current_utc(const SimulationClockValue& clock) {
  // The span must be a named local so that it is still open when the result is logged.
  auto span = KVQ_TRACE_SPAN(kClockTarget, "current_time");
  sim::UtcTime now = clock.time.read()->timestamp_at(clock.current_block);
  KVQ_LOG_RETURN(trace, kClockTarget, sim::to_rfc3339(now));
  return now;
}

py::Ref current_time(const SimulationClockValue& clock) { return to_py_datetime(current_utc(clock)); }

py::Ref elapsed_time(const SimulationClockValue& clock) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "elapsed_time");
  // current_utc opens its own span, so one elapsed_time call traces a "current_time" span inside
  // its own.
  sim::UtcTime now = current_utc(clock);
  sim::UtcTime start = clock.time.read()->start_timestamp();
  sim::UtcDuration elapsed = now - start;
  KVQ_LOG_RETURN(trace, kClockTarget, fmt::format("{}ns", elapsed.count()));
  return to_py_timedelta(elapsed);
}

std::uint64_t current_block(const SimulationClockValue& clock) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "current_block");
  KVQ_LOG_RETURN(trace, kClockTarget, fmt::format("{}", clock.current_block));
  return clock.current_block;
}

// The engine observes at the block before the one it executes.
std::uint64_t previous_observable_block(const SimulationClockValue& clock) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "previous_observable_block");
  // The block number is unsigned, so 0 - 1 would wrap to 2^64 - 1; block 0 gives 0, block 1 gives
  // 0 and block 2 gives 1.
  std::uint64_t block = clock.current_block == 0 ? 0 : clock.current_block - 1;
  KVQ_LOG_RETURN(trace, kClockTarget, fmt::format("{}", block));
  return block;
}

py::Ref simulation_time(const SimulationClockValue& clock) {
  auto span = KVQ_TRACE_SPAN(kClockTarget, "py_simulation_time");
  // The read access `time` lives only inside the lambda and has ended before the reference is
  // handed on below. A start of 100 without a stop reads "SimulationTime { start_block: 100,
  // stop_block: None }".
  KVQ_LOG_RETURN(trace, kClockTarget, [&] {
    auto time = clock.time.read();
    std::string stop = time->stop_block ? fmt::format("Some({})", *time->stop_block) : "None";
    return fmt::format("SimulationTime {{ start_block: {}, stop_block: {} }}", time->start_block, stop);
  }());
  // The clock is const here, so the new object gets a copy of the reference and the clock keeps
  // its own.
  return wrap_simulation_time(clock.time);
}

// A raw type slot receives a bare object, so it finds and borrows the clock by itself. It runs
// under guarded_object because a C++ exception must not pass through the interpreter's C code.
PyObject* clock_repr(PyObject* self) {
  return py::guarded_object([&] {
    auto clock = py::instance_of(simulation_clock_class, self)->borrow();
    return py::to_py(fmt::format("SimulationClock {{ current_block: {} }}", clock->current_block));
  });
}

auto simulation_clock_block = py::block<simulation_clock_class>(
    py::method<"elapsed_time", &elapsed_time>(), py::method<"current_block", &current_block>(),
    py::method<"previous_observable_block", &previous_observable_block>(), py::method<"current_time", &current_time>(),
    py::method<"simulation_time", &simulation_time>(), py::type_slot(Py_tp_repr, &clock_repr));

}  // namespace
}  // namespace kvq::python
