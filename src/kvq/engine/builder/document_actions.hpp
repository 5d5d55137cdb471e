#pragma once
// The agents' actions held to the protocols a build registered, once they are all
// there: a document can only be judged against what its protocols are. An action
// whose `protocol_id` names no protocol fails the build (at run time its requests
// could only fail); each other is judged by its protocol's own judge (sim/action_judge.hpp),
// against the state the protocol starts from: an action that does not read (an
// argument the action does not take, with the nearest it does; a value not of its
// argument's kind; a group of arguments with no complete form), and a value or a range
// the protocol refuses whatever its state, fail the build; what the protocol takes
// otherwise than written (a share it clamps, a swap amount it ignores) is a warning.
// What the period's first block refuses is the first block's trial's
// (first_block_trial.hpp). Every finding names the action's document path
// ("agents[0].strategy.timed_events[1].actions[0].protocol_id").
// A timed event outside the period is dropped as it should be, with a warning naming
// its trigger: a block number written as a timestamp lands before the start, a
// timestamp written in milliseconds after the end.
#include <span>
#include <vector>

#include "kvq/config/agent.hpp"
#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/engine/builder/labelled_position.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::engine {

// The agents in document order against `protocols`; the first refused action ends
// the check, the warnings before it added to `warnings`. Each labelled position an
// action opens, as its protocol's judge read it, is added to `opened` (for its agent,
// on the protocol the action names), wherever its event falls.
sim::Result<void> check_document_actions(std::span<const config::Agent> agents, const sim::Protocols& protocols,
                                         DocumentWarnings& warnings, std::vector<LabelledPosition>& opened);

// What the checks above warn of, for a document refused before its protocols were
// built: each action whose `protocol_id` is a `pool_name` the document's pool entry
// writes is judged by the pool factory's judge of an unbuilt entry, so the warnings of
// its arguments and keys are given; an action that does not read gives none.
void warn_of_unbuilt_actions(const config::ConfigVersion& config, DocumentWarnings& warnings);

// A warning for each timed event whose block lies before the period's first block or
// after its last; none when the period holds no block, or lies wholly before the
// chain's first block (the common section's warning says so).
void warn_timed_events_outside_period(std::span<const config::Agent> agents, const config::CommonConfig& common,
                                      const sim::SimulationTime& time, DocumentWarnings& warnings);

}  // namespace kvq::engine
