#pragma once
// What the pool tells its metrics collector after each operation. The pool calls these
// at fixed points of a swap, a mint or burn and a collect; the bookkeeping they do
// (volumes, fees, position records) is the collector's, and changes it makes go through
// the same change log as the pool's own.
#include <optional>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/uniswap_v3/pool_state.hpp"
#include "kvq/uniswap_v3/tick_range.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint160.hpp"

namespace kvq::uniswap_v3 {

class PoolWriter;

struct SwapReport {
  bool zero_for_one = false;
  wideint::I256 amount_specified;
  wideint::U160 sqrt_price_limit_x96;
  wideint::I256 amount0;  // > 0: into the pool
  wideint::I256 amount1;
  wideint::U160 sqrt_price_x96;  // after the swap
  wideint::I24 tick;
  wideint::u128 liquidity = 0;
};

struct PositionRef {
  core::EthAddr owner;
  TickRange range;
};

enum class PositionDirection : std::uint8_t { Mint, Burn };

struct PositionChangeReport {
  PositionDirection direction = PositionDirection::Mint;
  std::optional<core::EthAddr> owner;
  TickRange range;
  wideint::u128 liquidity = 0;
  wideint::U256 amount0;
  wideint::U256 amount1;
  const Position* position = nullptr;  // the position after the change, when there is one
  std::optional<core::ArcStr> label;   // a mint's token id
};

struct CollectReport {
  core::EthAddr owner;
  TickRange range;
  wideint::u128 amount0 = 0;
  wideint::u128 amount1 = 0;
};

// The positions whose range the swap's price move touched, to be refreshed.
sim::Result<std::vector<PositionRef>> record_swap(const PoolWriter& state, const SwapReport& swap,
                                                  const sim::ClockReading& clock);
sim::Result<void> record_position_change(const PoolWriter& state, const PositionChangeReport& change,
                                         const sim::ClockReading& clock);
sim::Result<void> record_collect(const PoolWriter& state, const CollectReport& collect);

}  // namespace kvq::uniswap_v3
