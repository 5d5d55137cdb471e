#pragma once
// The keys an action holds beside its own fields (`action_name`, `protocol_id`,
// `condition`, `custom_variables`) go to its protocol as the action's payload. A pool
// reads only `name` and `args` of it, so any other key is dropped: a misspelt
// `conditon` makes a conditional action unconditional, an `amount0_in` beside `args`
// is lost. A Python protocol's payload is the user's own, so there only a key one edit
// from an action's own field is taken for a slip.
#include <string_view>

#include "kvq/config/action.hpp"
#include "kvq/engine/builder/document_warnings.hpp"

namespace kvq::engine {

// A warning for each such key of `action` at `place` (its document path), with the
// key most likely meant.
void warn_of_keys_beside_action(const config::Action& action, bool on_pool, std::string_view place,
                                DocumentWarnings& warnings);

}  // namespace kvq::engine
