#pragma once
// SimulationClock and SimulationTime: Python's view of the engine's simulation time,
// lent for one call into Python. Both hold an owned reference, not a copy: whatever
// reads the engine's record fails once the lending call has returned, while the
// clock's own block number stays readable.
#include <cstdint>

#include "bind/instance.hpp"
#include "kvq/revertible/owned_ref.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::python {

// The log target of the clock's and the simulation time's trace spans.
inline constexpr const char* kClockTarget = "kvq_sdk::simulation_clock";

using SimulationTimeRef = revertible::OwnedRef<sim::SimulationTime>;

struct SimulationClockValue {
  std::uint64_t current_block;
  SimulationTimeRef time;
};

struct SimulationTimeValue {
  SimulationTimeRef inner;
};

extern py::ClassDecl<SimulationClockValue> simulation_clock_class;
extern py::ClassDecl<SimulationTimeValue> simulation_time_class;

// New Python objects over a lent simulation time.
py::Ref wrap_clock(SimulationTimeRef time, std::uint64_t block);
py::Ref wrap_simulation_time(SimulationTimeRef time);

// A failed lookup of the engine's simulation time, as SimulatorError.
[[noreturn]] void raise_simulator_error(const sim::SimulatorError& error);

}  // namespace kvq::python
