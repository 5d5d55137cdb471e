#pragma once
// The keys an action holds beside its own fields (`action_name`, `protocol_id`,
// `condition`, `custom_variables`) go to its protocol as the action's payload, of which
// every protocol is given only `name` and `args`: any other key is dropped. A misspelt
// `conditon` makes a conditional action unconditional, an `amount0_in` beside `args` is
// lost, and a Python protocol's `depth: 2` beside `args` never reaches its
// build_tx_payload.
#include <string_view>

#include "kvq/config/action.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/sim/action_judge.hpp"

namespace kvq::engine {

// A warning for each such key of `action` at `place` (its document path), with the
// key most likely meant: among the action's arguments, as `judge` (none for a
// protocol without one) names them, else among the action's keys.
void warn_of_keys_beside_action(const config::Action& action, const sim::ActionJudge* judge, std::string_view place,
                                DocumentWarnings& warnings);

}  // namespace kvq::engine
