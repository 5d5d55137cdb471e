#pragma once
// Simulator: Python's handle on one engine simulator, owned outright. It runs the
// simulation to its end or one observation step at a time, collects the metric
// series, saves and restores itself as JSON and copies itself.
#include "bind/instance.hpp"
#include "kvq/engine/run/simulator.hpp"

namespace kvq::python {

struct SimulatorValue {
  engine::Simulator inner;
};

extern py::ClassDecl<SimulatorValue> simulator_class;

// Moves the engine simulator into a new Python Simulator.
py::Ref wrap_simulator(engine::Simulator simulator);

}  // namespace kvq::python
