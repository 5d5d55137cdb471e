#pragma once
// A condition's error of reading a labelled position that does not exist, with why:
// when the run kept a failure of the request that was to open that position, its
// action and reason go before the error's text, which stays whole.
#include "kvq/engine/state/position_failures.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/lang/condition.hpp"
#include "kvq/lang/lang_error.hpp"

namespace kvq::engine {

// "<the action> failed (<reason>), so Metric name … does not exist in simulation" when
// `error` is that text for a labelled position `condition` reads and `failures` holds
// the failed opening of it; otherwise `error` as it is.
lang::LangError with_missing_position_cause(lang::LangError error, const lang::Condition& condition,
                                            const fields::SimulatorRegistry& registry,
                                            const PositionFailures& failures);

}  // namespace kvq::engine
