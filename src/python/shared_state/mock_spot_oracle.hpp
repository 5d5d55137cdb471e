#pragma once
// MockSpotOracle: spot prices for Python at a Unix time, read from a spot oracle the
// object refers to, counted in blocks by the clock it was made with. The oracle is
// either the engine's own, lent with a shared-state handle (the view fails once the
// loan is withdrawn), or one the object owns (built from a spot-oracle builder).
#include <memory>
#include <variant>

#include "bind/convert.hpp"
#include "bind/instance.hpp"
#include "kvq/spot/spot_oracle.hpp"
#include "shared_state/shared_state_handles.hpp"
#include "values/simulation_clock.hpp"

namespace kvq::python {

using SpotOracleSource = std::variant<SpotPricesRef, std::shared_ptr<const spot::SpotOracle>>;

// The log target of both spot oracles lent to Python.
inline constexpr const char* kSpotOracleTarget = "kvq_sdk::spot_oracle";

struct MockSpotOracleValue {
  SpotOracleSource inner;
  SimulationClockValue clock;
};

extern py::ClassDecl<MockSpotOracleValue> mock_spot_oracle_class;

py::Ref wrap_mock_spot_oracle(SpotOracleSource inner, SimulationClockValue clock);

// A `SimulationClock` argument, copied: its block and a second reference to its time.
struct ClockArgument {
  SimulationClockValue clock;
};

}  // namespace kvq::python

namespace kvq::py {
template <>
inline python::ClockArgument from_python<python::ClockArgument>(PyObject* value) {
  auto clock = instance_of(python::simulation_clock_class, value)->borrow();
  return {*clock};
}
}  // namespace kvq::py
