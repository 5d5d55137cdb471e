#pragma once
// The protocol state of a protocol that keeps no state in the engine (a Python protocol's
// data lives in the Python object).
#include <string_view>

#include "kvq/revertible/protocol_state.hpp"

namespace kvq::revertible {

struct EmptyStateChange {
  static constexpr std::string_view kTypeName = "simulator::empty_state::EmptyStateChange";
};

class EmptyState final : public ProtocolState {
 public:
  static constexpr std::string_view kTag = "EmptyState";

  std::unique_ptr<ProtocolState> clone() const override;
  std::string_view type_tag() const override;
  serial::Value write_body(const serial::WriteContext& w) const override;  // null
  void revert(AnyChange change) override;
};

}  // namespace kvq::revertible
