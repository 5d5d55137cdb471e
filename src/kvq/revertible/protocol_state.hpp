#pragma once
// The interface of a protocol's state held in the shared state, and how the
// protocol-state change log undoes it.
#include <memory>

#include "kvq/base/downcast.hpp"
#include "kvq/revertible/any_change.hpp"
#include "kvq/revertible/revertible.hpp"
#include "kvq/serial/read_context.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::revertible {

class DynRevertible {
 public:
  virtual ~DynRevertible() = default;
  // Undoes one of this state's own change records; takes ownership of the box.
  virtual void revert(AnyChange change) = 0;
};

class ProtocolState : public DynRevertible, public Downcast<ProtocolState> {
 public:
  virtual std::unique_ptr<ProtocolState> clone() const = 0;
  // The tag under which the state type is registered for reading, and the body written
  // under that tag.
  virtual std::string_view type_tag() const = 0;
  virtual serial::Value write_body(const serial::WriteContext& w) const = 0;
};

using ProtocolStatePtr = std::unique_ptr<ProtocolState>;

// Entries of the protocol-state map: an update carries the record of the state's own
// change type as an `AnyChange`; undo hands it to the state.
template <>
struct Revertible<ProtocolStatePtr> {
  using Change = AnyChange;
  static constexpr bool kHasChange = true;
  static void revert(ProtocolStatePtr& state, AnyChange&& change) { state->revert(std::move(change)); }
};

}  // namespace kvq::revertible
