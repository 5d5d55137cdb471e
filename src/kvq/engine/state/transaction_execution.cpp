#include "kvq/engine/state/transaction_execution.hpp"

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

sim::Result<void> run_protocol(SharedState& state, const sim::TxRequest& request, const sim::ClockReading& clock,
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
  auto done = (*protocol)->execute(clock, ctx, request);
  if (!done)
    return std::unexpected(std::move(done.error()).context(reverting_context(request.sender, (*protocol)->id())));
  return {};
}

// Both logs undone on the state they recorded, the address book's first.
void undo(SharedState& state, BookLog&& book_log, StateLog&& state_log) {
  std::move(book_log).revert(state.address_book);
  std::move(state_log).revert(state.protocol_states);
}

}  // namespace

sim::Result<void> execute_transaction(SharedState& state, const sim::TxRequest& request,
                                      const sim::ClockReading& clock) {
  BookLog book_log;
  StateLog state_log;
  sim::Result<void> done;
  // The one scope every way out by an exception passes: a panic inside the protocol,
  // an interrupt, or one its failure came with, leaves nothing of the request behind.
  try {
    done = run_protocol(state, request, clock, book_log, state_log);
    if (!done && interrupt_pending()) throw Interrupted();
  } catch (...) {
    undo(state, std::move(book_log), std::move(state_log));
    throw;
  }
  if (done) return done;
  KVQ_ERROR("simulator::shared_state", "Error during transaction: {}", done.error().alternate());
  undo(state, std::move(book_log), std::move(state_log));
  return done;
}

}  // namespace kvq::engine
