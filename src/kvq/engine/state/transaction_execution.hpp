#pragma once
// One request, all or nothing. The request runs against its protocol inside a change
// scope of its own: every change the protocol makes to the address book (and the
// wallets in it) or to the protocol states goes through the request's `SharedStateCtx`
// and is recorded in one of two change logs. When the protocol fails, or anything
// leaves it by an exception (an interrupt, a panic), the address-book log and then the
// protocol-state log are undone, newest change first, each whatever the other met, so
// the shared state is exactly what it was before; on success the logs are dropped and
// the changes stay. Nothing else in the shared state can change through the view.
#include <exception>
#include <string>

#include "kvq/engine/state/firing_outcome.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::engine {

// Executes `request` at the clock's block; the request itself is only read. A failure
// has already been undone and then logged ("Error during transaction: {}", target
// simulator::shared_state) when it is returned; the run loop drops it and goes on with
// the next request. An interrupt is no failure: a request that fails with one pending
// (user code raised it, or a signal came) is undone without a word and
// kvq::Interrupted thrown. Any exception leaves the request undone, never
// half-applied, so the caller can keep it to be executed again; unless undoing it
// could not complete (a change log poisoned: a record's maker stopped under its
// lock). The state is then not known to be whole: the undo's error is logged,
// `*left_broken` (when given) set, and the exception that ended the request leaves
// (for a failure, the undo's own). A request that succeeds but that its protocol says
// took nothing (a burn of a range its owner holds nothing in) leaves the protocol's
// words in `*took_nothing` (when given; untouched otherwise).
sim::Result<void> execute_transaction(SharedState& state, const sim::TxRequest& request, const sim::ClockReading& clock,
                                      bool* left_broken = nullptr, std::string* took_nothing = nullptr);

// The same, its outcome given back without a word in the log: for the build's trial of
// the period's first block on a copy of the state, whose failed firings are warnings.
FiringOutcome try_transaction(SharedState& state, const sim::TxRequest& request, const sim::ClockReading& clock);

// What a simulator that request left broken refuses every later call with, `cause`
// being the exception that left `execute_transaction` with `*left_broken` set: a
// kvq::Panic "the simulator is broken: undoing a transaction could not complete
// ({cause's text})". Never `cause` itself: an interrupt, or any error, belongs to the
// call it ended, and raised again it would read as a new one at every later call.
std::exception_ptr broken_simulator(const std::exception_ptr& cause);

}  // namespace kvq::engine
