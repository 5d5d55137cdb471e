#pragma once
// The protocol-state map of the shared state and its lookups. Every protocol registered
// in the simulator has exactly one state here; a missing one is a broken invariant that
// stops the run, never an error value.
//
// Keys compare and hash an address by its 20 bytes (so letter case does not matter) and
// an identifier by its text; an address never equals an identifier.
#include <cstddef>
#include <type_traits>

#include "kvq/core/identifier.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/revertible/protocol_state.hpp"
#include "kvq/revertible/revertible_log.hpp"
#include "kvq/revertible/views.hpp"

namespace kvq::revertible {

using ProtocolStates = InsertionMap<core::IdentifierOrAddr, ProtocolStatePtr>;
using ProtocolStatesLog = RevertibleLog<change_t<ProtocolStates>>;
// Records straight into a log, through the log's own recorder and no other: a protocol
// state's record is made where the log keeps it, once the log has made room, so a
// record the log refuses is never made and stays whole with the state that made it.
// Made aside and handed over (as a recorder of any other kind takes a record), a
// refused one would be lost with the write it undoes.
using ProtocolStatesView = view_t<ProtocolStates, ProtocolStatesLog::Recorder>;

// The state of one protocol while it executes: the state itself, and the recording of
// its typed change records in the protocol-state log under the protocol's id. The state
// is found once; each record goes up through the map's view under the id, without an
// entry view of its own. The id is borrowed (a protocol's own id, which outlives its
// requests): it must outlive the object.
class ProtocolStateMut {
 public:
  ProtocolStateMut(const core::IdentifierOrAddr& id, ProtocolState& state, ProtocolStatesView states)
      : id_(&id), state_(&state), states_(std::move(states)) {}
  ProtocolStateMut(core::IdentifierOrAddr&& id, ProtocolState& state, ProtocolStatesView states) = delete;

  const core::IdentifierOrAddr& id() const { return *id_; }
  ProtocolState& state() const { return *state_; }
  // The state as its concrete type S; a state of another type stops the run like a
  // missing one.
  template <class S>
  S& state_as() const {
    S* typed = state().template as<S>();
    if (typed == nullptr) panic(stop_text::kMissingProtocolState);
    return *typed;
  }
  // Boxed where the log keeps it, once the log has made room: a record the log refuses,
  // or whose box cannot be made, is left whole with the caller.
  template <class C>
    requires NamedChange<std::remove_cvref_t<C>>
  void record(C&& change) const {
    const auto boxed = [&] { return AnyChange(std::forward<C>(change)); };
    states_.record_update(*id_, MadeInPlace<AnyChange, decltype(boxed)>{boxed});
  }
  // The record `made` makes, made where the log keeps it rather than moved there; for a
  // record small enough to be kept in the change itself. Boxed in place, a pool's record
  // costs a swap crossing ten ticks 62 instructions fewer than boxed aside and moved
  // (callgrind: 14,413 against 14,475).
  template <class C, class F>
  void record(const MadeInPlace<C, F>& made) const {
    const auto boxed = [&] { return AnyChange(made); };
    states_.record_update(*id_, MadeInPlace<AnyChange, decltype(boxed)>{boxed});
  }

 private:
  const core::IdentifierOrAddr* id_;
  ProtocolState* state_;
  ProtocolStatesView states_;
};

const ProtocolState& protocol_state(const ProtocolStates& states, const core::IdentifierOrAddr& id);

// The state as its concrete type S; a state of another type stops the run like a
// missing one.
template <class S>
const S& protocol_state_as(const ProtocolStates& states, const core::IdentifierOrAddr& id) {
  const S* state = protocol_state(states, id).template as<S>();
  if (state == nullptr) panic(stop_text::kMissingProtocolState);
  return *state;
}

// `id` must outlive the result.
ProtocolStateMut protocol_state_mut(const ProtocolStatesView& states, const core::IdentifierOrAddr& id);
ProtocolStateMut protocol_state_mut(const ProtocolStatesView& states, core::IdentifierOrAddr&& id) = delete;
// The same, the state looked for first at `at`, where it stood the last time (a right
// guess spares hashing the id); `at` is set to where it stands.
ProtocolStateMut protocol_state_mut(const ProtocolStatesView& states, const core::IdentifierOrAddr& id,
                                    std::size_t& at);
ProtocolStateMut protocol_state_mut(const ProtocolStatesView& states, core::IdentifierOrAddr&& id,
                                    std::size_t& at) = delete;

}  // namespace kvq::revertible
