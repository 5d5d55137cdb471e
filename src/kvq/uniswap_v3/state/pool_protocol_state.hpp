#pragma once
// The pool state as a protocol state: what reads a pool's state from the shared state
// needs, without the change records that writing it takes (pool_state_change.hpp).
#include <memory>
#include <string_view>
#include <utility>

#include "kvq/revertible/protocol_state.hpp"
#include "kvq/uniswap_v3/state/pool_state.hpp"

namespace kvq::uniswap_v3 {

// The pool state held in the shared state under the pool's id.
class UniswapV3ProtocolState final : public revertible::ProtocolState {
 public:
  static constexpr std::string_view kTag = "UniswapV3State";

  explicit UniswapV3ProtocolState(UniswapV3State state) : state_(std::move(state)) {}

  const UniswapV3State& state() const { return state_; }
  UniswapV3State& state_mut() { return state_; }

  std::unique_ptr<revertible::ProtocolState> clone() const override;
  std::string_view type_tag() const override;
  serial::Value write_body(const serial::WriteContext& w) const override;
  // Undoes one record (a single change or a request's changes); a record of another
  // type stops the run.
  void revert(revertible::AnyChange change) override;

 private:
  UniswapV3State state_;
};

// Registers "UniswapV3State" with the process-wide protocol-state registry; later
// calls do nothing.
void register_pool_state();

}  // namespace kvq::uniswap_v3
