#pragma once
// What turning a user-level action into a raw one reads of its pool: token decimals,
// tick spacing, the current tick and price, and positions. The pool implements it;
// the conversion never changes the pool.
#include <cstdint>
#include <optional>

#include "kvq/core/eth_address.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/uint160.hpp"

namespace kvq::uniswap_v3 {

// The parts of a position a conversion reads.
struct PositionView {
  wideint::u128 liquidity = 0;
  wideint::u128 tokens_owed0 = 0;
  wideint::u128 tokens_owed1 = 0;
};

class PoolView {
 public:
  virtual ~PoolView() = default;
  virtual std::uint8_t decimals0() const = 0;
  virtual std::uint8_t decimals1() const = 0;
  virtual std::int64_t tick_spacing() const = 0;
  virtual wideint::I24 current_tick() const = 0;
  virtual wideint::U160 sqrt_price_x96() const = 0;
  // The position of `owner` over exactly [lower, upper), if there is one.
  virtual std::optional<PositionView> find_position(const core::EthAddr& owner, wideint::I24 lower,
                                                    wideint::I24 upper) const = 0;
};

}  // namespace kvq::uniswap_v3
