#pragma once
// Where in the document a condition stands that does not initialize: a condition is
// read only once the run's protocols are known, by an agent that no longer knows its
// place in the document.
#include "kvq/config/config_file.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/shared_state_views.hpp"

namespace kvq::engine {

// `error`, an initialization's, under the document path of the first of the
// document's conditions that does not initialize, with the protocols a condition may
// name; unchanged when each condition initializes.
sim::ErrorReport with_condition_place(sim::ErrorReport error, const config::ConfigVersion& document,
                                      const lang::SealedParameters& parameters, const sim::Protocols& protocols);

}  // namespace kvq::engine
