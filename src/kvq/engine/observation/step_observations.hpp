#pragma once
// The output of one run-loop step: the values observed at a block and its timestamp.
#include <cstdint>

#include "kvq/fields/observed_values.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::engine {

struct StepObservations {
  fields::ObservedValues observables;  // a NaN value: the field has no value
  std::uint64_t block = 0;
  sim::UtcTime time;
};

}  // namespace kvq::engine
