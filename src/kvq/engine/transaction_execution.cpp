/*
 * Runs a request against its protocol with two change logs, empty at the start, and plays both
 * back onto the shared state when the protocol returns an error. run_protocol finds the protocol
 * and lends it views that carry the logs' recorders, while execute_transaction owns the logs and
 * decides what becomes of them.
 */
#include "kvq/engine/transaction_execution.hpp"

#include <fmt/format.h>

#include <utility>

#include "kvq/base/interrupt.hpp"
#include "kvq/log/log.hpp"
#include "kvq/revertible/revertible_log.hpp"

namespace kvq::engine {
namespace {

using BookLog = revertible::RevertibleLog<revertible::change_t<sim::AddressBook>>;
using StateLog = revertible::RevertibleLog<revertible::change_t<revertible::ProtocolStates>>;

sim::ErrorReport missing_protocol(const sim::TxRequest& request) {
  return sim::ErrorReport::msg(fmt::format("Transaction created by {} requested protocol {} that doesn't exist",
                                           request.source.as_str(), request.protocol.as_str()));
}

std::string reverting_context(const core::EthAddr& sender, const core::IdentifierOrAddr& protocol) {
  return fmt::format("Transaction from {} @ {} could not be executed. Reverting to the previous block.",
                     sender.checksummed(), protocol.as_str());
}

// Takes the request over and reports failure without undoing anything; that is left to the caller,
// who holds the logs. A missing protocol returns before a view is made, so nothing has been
// recorded by then.
sim::Result<void> run_protocol(SharedState& state, sim::TxRequest&& request, const sim::ClockReading& clock,
                               BookLog& book_log, StateLog& state_log) {
  sim::ProtocolPtr* protocol = state.protocols.find(request.protocol);
  if (protocol == nullptr) return std::unexpected(missing_protocol(request));

  KVQ_DEBUG("simulator::simulator", "Execute: {}", sim::debug_string(request));
  sim::SharedStateCtx ctx{sim::AddressBookView(state.address_book, book_log.recorder()),
                          revertible::ProtocolStatesView(state.protocol_states, state_log.recorder()),
                          state.protocols,
                          state.runtime,
                          state.tessarul_client ? &*state.tessarul_client : nullptr,
                          state.parameters,
                          state.spot_oracle};
  // Copied first, because the request is moved into execute and the error context below still
  // needs the sender.
  const core::EthAddr sender = request.sender;
  auto done = (*protocol)->execute(clock, ctx, std::move(request));
  if (!done) return std::unexpected(std::move(done.error()).context(reverting_context(sender, (*protocol)->id())));
  return {};
}

}  // namespace

sim::Result<void> execute_transaction(SharedState& state, const sim::TxRequest& request,
                                      const sim::ClockReading& clock) {
  BookLog book_log;
  StateLog state_log;
  // run_protocol consumes what it is given, so it gets a copy and the caller's request stays
  // whole.
  auto done = run_protocol(state, sim::TxRequest(request), clock, book_log, state_log);
  if (done) return done;
  // Asked once and kept, so that the log line and the throw below act on the same answer.
  const bool interrupted = interrupt_pending();
  if (!interrupted) KVQ_ERROR("simulator::shared_state", "Error during transaction: {}", done.error().alternate());
  std::move(book_log).revert(state.address_book);
  std::move(state_log).revert(state.protocol_states);
  // Thrown only after both logs are played back, so the changes are undone before control leaves.
  if (interrupted) throw Interrupted();
  return done;
}

}  // namespace kvq::engine
