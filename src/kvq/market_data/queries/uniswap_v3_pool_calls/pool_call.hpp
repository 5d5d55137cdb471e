#pragma once
// A historical pool call as the replay reads it: which of mint, burn, swap and collect
// was called and its typed arguments, read from {"name": …, "data": {…}} (the row's
// `call_name` and `data`) or from [name, data]. Never written back.
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

#include "kvq/core/eth_address.hpp"
#include "kvq/serial/error.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/int256.hpp"

namespace kvq::market_data {

// Mint and Burn: burn carries an optional recipient too, although the pool's burn
// function has none (rows decoded from call traces never hold one).
struct PoolPositionCallArgs {
  std::optional<core::EthAddr> recipient;
  wideint::u128 amount = 0;
  wideint::I24 tick_lower;
  wideint::I24 tick_upper;
  friend bool operator==(const PoolPositionCallArgs&, const PoolPositionCallArgs&) = default;
};
struct PoolMintCall : PoolPositionCallArgs {};
struct PoolBurnCall : PoolPositionCallArgs {};
struct PoolSwapCall {
  std::optional<core::EthAddr> recipient;
  wideint::I256 amount_specified;
  bool zero_for_one = false;
  wideint::U256 sqrt_price_limit_x96;
  friend bool operator==(const PoolSwapCall&, const PoolSwapCall&) = default;
};
// The requested amounts are read as 256-bit values and capped at 2^128 - 1: a
// collect takes at most what is owed, which is below 2^128.
struct PoolCollectCall {
  std::optional<core::EthAddr> recipient;
  wideint::u128 amount0_requested = 0;
  wideint::u128 amount1_requested = 0;
  wideint::I24 tick_lower;
  wideint::I24 tick_upper;
  friend bool operator==(const PoolCollectCall&, const PoolCollectCall&) = default;
};

struct UniswapV3PoolCall {
  using Mint = PoolMintCall;
  using Burn = PoolBurnCall;
  using Swap = PoolSwapCall;
  using Collect = PoolCollectCall;

  std::variant<Mint, Burn, Swap, Collect> call;
  friend bool operator==(const UniswapV3PoolCall&, const UniswapV3PoolCall&) = default;

  // Names "Mint"/"mint", "Burn"/"burn", "Swap"/"swap", "Collect"/"collect". In the
  // object form `data` may come before `name` (it is held until the name is read);
  // errors carry the message alone.
  static std::expected<UniswapV3PoolCall, serial::Error> from_json_value(serial::Value value);
  // The call a recorded row holds as a name and its arguments apart: what
  // `from_json_value` gives for {"name": name, "data": data}, without building that.
  static std::expected<UniswapV3PoolCall, serial::Error> from_name_and_data(std::string_view name,
                                                                            const serial::Value& data);
};

}  // namespace kvq::market_data
