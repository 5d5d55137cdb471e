#include "kvq/revertible/empty_state.hpp"

namespace kvq::revertible {

std::unique_ptr<ProtocolState> EmptyState::clone() const { return std::make_unique<EmptyState>(); }

std::string_view EmptyState::type_tag() const { return kTag; }

serial::Value EmptyState::write_body(const serial::WriteContext&) const { return serial::Value::null(); }

void EmptyState::revert(AnyChange change) {
  // Nothing to undo, but a foreign record still means a record reached the wrong state.
  (void)std::move(change).take<EmptyStateChange>();
}

}  // namespace kvq::revertible
