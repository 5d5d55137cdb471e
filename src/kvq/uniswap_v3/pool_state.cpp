/*
 * Lets the pool's state take part in the generic protocol-state machinery: copying, writing,
 * undoing recorded changes and being read back by tag. `register_pool_state` has to run before a
 * stored state can be looked up under that tag.
 */
#include "kvq/uniswap_v3/pool_state_change.hpp"

#include <mutex>

#include "kvq/base/panic.hpp"
#include "kvq/uniswap_v3/pool_state_codec.hpp"

namespace kvq::uniswap_v3 {

std::unique_ptr<revertible::ProtocolState> UniswapV3ProtocolState::clone() const {
  return std::make_unique<UniswapV3ProtocolState>(state_);
}

std::string_view UniswapV3ProtocolState::type_tag() const { return kTag; }

serial::Value UniswapV3ProtocolState::write_body(const serial::WriteContext& w) const {
  return serial::Codec<UniswapV3State>::write(state_, w);
}

void UniswapV3ProtocolState::revert(revertible::AnyChange change) {
  if (change.holds<UniswapV3StateChanges>()) {
    auto batch = std::move(change).take<UniswapV3StateChanges>();
    // Undone newest first, since a later change was recorded on top of the earlier ones: A then B
    // is reverted as B, then A.
    for (auto it = batch.changes.rbegin(); it != batch.changes.rend(); ++it) revertible::revert(state_, std::move(*it));
    return;
  }
  revertible::revert(state_, std::move(change).take<UniswapV3StateChange>().change);
}

PoolStateView pool_state_view(const revertible::ProtocolStateMut& entry) {
  // The recorder gets the address of `entry` itself, next to the mutable state.
  return PoolStateView(entry.state_as<UniswapV3ProtocolState>().state_mut(), PoolStateRecorder{&entry});
}

void register_pool_state() {
  static std::once_flag once;
  // Repeated or concurrent calls register the reader once.
  std::call_once(once, [] {
    auto read = [](serial::Reader& body) -> std::expected<revertible::ProtocolStatePtr, serial::Error> {
      auto state = serial::Codec<UniswapV3State>::read(body);
      if (!state) return std::unexpected(std::move(state.error()));
      return std::make_unique<UniswapV3ProtocolState>(std::move(*state));
    };
    if (auto added = revertible::protocol_state_registry().add(UniswapV3ProtocolState::kTag, read); !added)
      kvq::panic(added.error().text());
  });
}

}  // namespace kvq::uniswap_v3
