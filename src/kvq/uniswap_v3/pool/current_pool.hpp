#pragma once
// What a user-level action's conversion reads of the pool and a state of it: the one a
// request meets, or the one the pool starts from when a document's actions are judged.
#include <cstdint>
#include <optional>

#include "kvq/uniswap_v3/actions/pool_view.hpp"
#include "kvq/uniswap_v3/state/pool_params.hpp"
#include "kvq/uniswap_v3/state/pool_state.hpp"

namespace kvq::uniswap_v3 {

class CurrentPool final : public PoolView {
 public:
  CurrentPool(const PoolParams& pool, const UniswapV3State& state) : pool_(pool), state_(state) {}
  std::uint8_t decimals0() const override { return pool_.token_decimals.first; }
  std::uint8_t decimals1() const override { return pool_.token_decimals.second; }
  std::int64_t tick_spacing() const override { return pool_.tick_spacing.value(); }
  wideint::I24 current_tick() const override { return state_.slot0.tick; }
  wideint::U160 sqrt_price_x96() const override { return state_.slot0.sqrt_price_x96; }
  std::optional<PositionView> find_position(const core::EthAddr& owner, wideint::I24 lower,
                                            wideint::I24 upper) const override {
    const PositionsByRange* ranges = state_.positions.map.find(owner);
    const Position* position = ranges == nullptr ? nullptr : ranges->find(TickRange{lower, upper});
    if (position == nullptr) return std::nullopt;
    return PositionView{position->liquidity, position->tokens_owed.first, position->tokens_owed.second};
  }

 private:
  const PoolParams& pool_;
  const UniswapV3State& state_;
};

}  // namespace kvq::uniswap_v3
