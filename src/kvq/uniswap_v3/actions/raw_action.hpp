#pragma once
// RawUniswapV3Action: one call to the pool in the pool's own units (ticks, liquidity,
// 128-bit token amounts, a signed swap amount, a Q64.96 price limit), as the pool
// executes it. Written as {"name": "raw_mint" | "raw_burn" | "raw_swap" |
// "raw_collect", "args": {...}} with the tick pair and the requested amounts
// flattened into the arguments.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kvq/core/arc_str.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/config_eth_addr.hpp"
#include "kvq/sim/sim_int.hpp"
#include "kvq/sim/sim_uint.hpp"

namespace kvq::uniswap_v3 {

// The names of the raw actions, in the order of their variants.
inline constexpr std::array<std::string_view, 4> kRawActionNames = {"raw_mint", "raw_burn", "raw_swap", "raw_collect"};

struct PrefixTick {
  sim::SimInt24 tick_lower;
  sim::SimInt24 tick_upper;
  friend bool operator==(const PrefixTick&, const PrefixTick&) = default;
};

struct AmountRequested {
  sim::SimUint128 amount_0_requested;
  sim::SimUint128 amount_1_requested;
  friend bool operator==(const AmountRequested&, const AmountRequested&) = default;
};

// `from`, when present, acts instead of the request's sender.
struct RawMint {
  std::optional<sim::ConfigEthAddr> from;
  PrefixTick tick;
  sim::SimUint128 amount;  // liquidity added
  std::optional<core::ArcStr> token_id;
  friend bool operator==(const RawMint&, const RawMint&) = default;
};

struct RawBurn {
  std::optional<sim::ConfigEthAddr> from;
  PrefixTick tick;
  sim::SimUint128 amount;  // liquidity removed
  friend bool operator==(const RawBurn&, const RawBurn&) = default;
};

struct RawSwap {
  std::optional<sim::ConfigEthAddr> from;
  bool zero_for_one = false;
  sim::SimInt256 amount_specified;  // > 0 exact input, < 0 exact output
  std::optional<sim::SimUint160> sqrt_price_limit_x96;
  friend bool operator==(const RawSwap&, const RawSwap&) = default;
};

struct RawCollect {
  std::optional<sim::ConfigEthAddr> from;
  PrefixTick tick;
  AmountRequested amount_requested;
  friend bool operator==(const RawCollect&, const RawCollect&) = default;
};

struct RawUniswapV3Action {
  std::variant<RawMint, RawBurn, RawSwap, RawCollect> op;
  friend bool operator==(const RawUniswapV3Action&, const RawUniswapV3Action&) = default;
};

// "RawMint { from: None, tick: PrefixTick { tick_lower: -60, tick_upper: 60 }, ... }".
std::string debug_text(const RawUniswapV3Action& action);

}  // namespace kvq::uniswap_v3

namespace kvq::serial {

template <>
struct Codec<uniswap_v3::RawUniswapV3Action> {
  static std::expected<uniswap_v3::RawUniswapV3Action, Error> read(Reader& r);
  static Value write(const uniswap_v3::RawUniswapV3Action& x, const WriteContext& w);
  // Definition "RawUniswapV3Action": one object schema per variant.
  static Value schema(SchemaGenerator& g);
};

}  // namespace kvq::serial
