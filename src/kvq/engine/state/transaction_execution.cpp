#include "kvq/engine/state/transaction_execution.hpp"

#include <cxxabi.h>
#include <fmt/format.h>

#include <exception>
#include <string>
#include <utility>

#include "kvq/base/interrupt.hpp"
#include "kvq/base/panic.hpp"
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
                               BookLog& book_log, StateLog& state_log, std::string* took_nothing) {
  sim::ProtocolPtr* protocol = state.protocols.find(request.protocol);
  if (protocol == nullptr) return std::unexpected(missing_protocol(request));

  KVQ_DEBUG("simulator::simulator", "Execute: {}", sim::debug_string(request));
  sim::SharedStateCtx ctx{sim::AddressBookView(state.address_book, book_log.recorder()),
                          revertible::ProtocolStatesView(state.protocol_states, state_log.recorder()),
                          state.protocols,
                          state.runtime,
                          state.tessarul_client ? &*state.tessarul_client : nullptr,
                          state.parameters,
                          state.spot_oracle,
                          took_nothing};
  auto done = (*protocol)->execute(clock, ctx, request);
  if (!done)
    return std::unexpected(std::move(done.error()).context(reverting_context(request.sender, (*protocol)->id())));
  return {};
}

std::string what_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown native exception";
  }
}

// Both logs undone on the state they recorded, the address book's first, each whatever
// the other did. The first exception an undo threw, none when both completed; it is
// logged, as nothing else reports it when another exception ended the request.
std::exception_ptr undo(SharedState& state, BookLog&& book_log, StateLog&& state_log) {
  std::exception_ptr failed;
  // A thread the runtime ends on the way (its log line may step aside, and an ending
  // interpreter ends the thread as it steps back) leaves by that unwind: no undo is owed
  // to a thread that is gone, and no handler here may stop it.
  try {
    std::move(book_log).revert(state.address_book);
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    failed = std::current_exception();
  }
  try {
    std::move(state_log).revert(state.protocol_states);
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    if (!failed) failed = std::current_exception();
  }
  if (failed) {
    try {
      KVQ_ERROR("simulator::shared_state",
                "Undoing a transaction could not complete, the state is not known to be whole: {}", what_of(failed));
    } catch (const abi::__forced_unwind&) {
      throw;
    } catch (...) {  // NOLINT(bugprone-empty-catch): the failure itself is what the caller gets
    }
  }
  return failed;
}

}  // namespace

namespace {

sim::Result<void> execute(SharedState& state, const sim::TxRequest& request, const sim::ClockReading& clock,
                          bool* left_broken, std::string* took_nothing, bool log_failure) {
  BookLog book_log;
  StateLog state_log;
  sim::Result<void> done;
  // The one scope every way out by an exception passes: a panic inside the protocol,
  // an interrupt, or one its failure came with, leaves nothing of the request behind.
  try {
    done = run_protocol(state, request, clock, book_log, state_log, took_nothing);
    if (!done && interrupt_pending()) throw Interrupted();
  } catch (...) {
    // The exception that ended the request leaves, whatever the undo met.
    if (undo(state, std::move(book_log), std::move(state_log)) && left_broken != nullptr) *left_broken = true;
    throw;
  }
  if (done) return done;
  const std::exception_ptr failed = undo(state, std::move(book_log), std::move(state_log));
  if (log_failure) KVQ_ERROR("simulator::shared_state", "Error during transaction: {}", done.error().alternate());
  if (failed) {
    if (left_broken != nullptr) *left_broken = true;
    std::rethrow_exception(failed);
  }
  return done;
}

}  // namespace

sim::Result<void> execute_transaction(SharedState& state, const sim::TxRequest& request, const sim::ClockReading& clock,
                                      bool* left_broken, std::string* took_nothing) {
  return execute(state, request, clock, left_broken, took_nothing, true);
}

FiringOutcome try_transaction(SharedState& state, const sim::TxRequest& request, const sim::ClockReading& clock) {
  FiringOutcome outcome;
  outcome.ran = execute(state, request, clock, nullptr, &outcome.took_nothing, false);
  return outcome;
}

std::exception_ptr broken_simulator(const std::exception_ptr& cause) {
  return std::make_exception_ptr(
      Panic(fmt::format("the simulator is broken: undoing a transaction could not complete ({})", what_of(cause))));
}

}  // namespace kvq::engine
