#pragma once
// PyUniswapV3Action: a pool action in the terms a user thinks in (token amounts in
// whole tokens, price or tick ranges, shares of a position, a price limit). Written
// as {"name": "mint" | "burn" | "swap" | "collect", "args": {...}}, every argument
// group flattened into "args" without a tag: which alternative a group holds is told
// by the keys present, the alternatives tried in the order of their variants.
// `into_raw` (into_raw.hpp) turns it into the raw action the pool executes.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kvq/core/arc_str.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/amount.hpp"
#include "kvq/sim/config_eth_addr.hpp"
#include "kvq/sim/sim_uint.hpp"
#include "kvq/uniswap_v3/actions/raw_action.hpp"

namespace kvq::uniswap_v3 {

// The names of the user-level actions, in the order of their variants.
inline constexpr std::array<std::string_view, 4> kUserActionNames = {"mint", "burn", "swap", "collect"};

// Prices are the value of one whole token0 in whole token1.
struct PriceRange {
  sim::Amount price_lower;
  sim::Amount price_upper;
  friend bool operator==(const PriceRange&, const PriceRange&) = default;
};
// "tick_lower"/"tick_upper", else "price_lower"/"price_upper".
using UserTickRange = std::variant<PrefixTick, PriceRange>;

struct LiquidityAmount {  // "amount": the liquidity itself
  sim::Amount amount;
  friend bool operator==(const LiquidityAmount&, const LiquidityAmount&) = default;
};
struct Token0Amount {  // "amount0"
  sim::Amount amount0;
  friend bool operator==(const Token0Amount&, const Token0Amount&) = default;
};
struct Token1Amount {  // "amount1"
  sim::Amount amount1;
  friend bool operator==(const Token1Amount&, const Token1Amount&) = default;
};
// Desired amounts, and the minimums below which a mint adds no liquidity.
struct DesiredAmounts {
  sim::Amount amount0_desired;
  sim::Amount amount1_desired;
  sim::Amount amount0_min;
  sim::Amount amount1_min;
  friend bool operator==(const DesiredAmounts&, const DesiredAmounts&) = default;
};
using MintAmount = std::variant<LiquidityAmount, Token0Amount, Token1Amount, DesiredAmounts>;

struct PositionShare {  // "amount_ratio": share of the position's liquidity, clamped to 0..1
  sim::AmountRatio amount_ratio;
  friend bool operator==(const PositionShare&, const PositionShare&) = default;
};
using BurnAmount = std::variant<LiquidityAmount, Token0Amount, Token1Amount, PositionShare>;

struct Amount0In {
  sim::Amount amount0_in;
  friend bool operator==(const Amount0In&, const Amount0In&) = default;
};
struct Amount1In {
  sim::Amount amount1_in;
  friend bool operator==(const Amount1In&, const Amount1In&) = default;
};
struct Amount0Out {
  sim::Amount amount0_out;
  friend bool operator==(const Amount0Out&, const Amount0Out&) = default;
};
struct Amount1Out {
  sim::Amount amount1_out;
  friend bool operator==(const Amount1Out&, const Amount1Out&) = default;
};
using SwapAmount = std::variant<Amount0In, Amount1In, Amount0Out, Amount1Out>;

struct CollectAmounts {
  sim::Amount amount0;
  sim::Amount amount1;
  friend bool operator==(const CollectAmounts&, const CollectAmounts&) = default;
};
struct CollectRatios {  // shares of the owed tokens, each clamped to 0..1
  sim::AmountRatio amount_ratio_0;
  sim::AmountRatio amount_ratio_1;
  friend bool operator==(const CollectRatios&, const CollectRatios&) = default;
};
using CollectAmount = std::variant<CollectAmounts, CollectRatios>;

struct PriceLimit {  // turned into the square-root price of its aligned tick
  sim::Amount price_limit;
  friend bool operator==(const PriceLimit&, const PriceLimit&) = default;
};
struct SqrtPriceLimit {  // Q64.96, used as it is
  sim::SimUint160 sqrt_price_limit_x96;
  friend bool operator==(const SqrtPriceLimit&, const SqrtPriceLimit&) = default;
};
using SwapLimit = std::variant<PriceLimit, SqrtPriceLimit>;

// `from`, when present, acts instead of the request's sender; `token_id` labels the
// minted position.
struct Mint {
  std::optional<sim::ConfigEthAddr> from;
  UserTickRange tick;
  MintAmount amount;
  std::optional<core::ArcStr> token_id;
  friend bool operator==(const Mint&, const Mint&) = default;
};
struct Burn {
  std::optional<sim::ConfigEthAddr> from;
  UserTickRange tick;
  BurnAmount amount;
  friend bool operator==(const Burn&, const Burn&) = default;
};
struct Swap {
  std::optional<sim::ConfigEthAddr> from;
  std::optional<SwapLimit> limit;
  SwapAmount amount;
  friend bool operator==(const Swap&, const Swap&) = default;
};
struct Collect {
  std::optional<sim::ConfigEthAddr> from;
  UserTickRange tick;
  CollectAmount amount;
  friend bool operator==(const Collect&, const Collect&) = default;
};

struct PyUniswapV3Action {
  std::variant<Mint, Burn, Swap, Collect> op;
  friend bool operator==(const PyUniswapV3Action&, const PyUniswapV3Action&) = default;
};

// "Mint { from: None, tick: Tick(PrefixTick { ... }), amount: Amount(...), token_id: None }".
std::string debug_text(const PyUniswapV3Action& action);

}  // namespace kvq::uniswap_v3

namespace kvq::serial {

template <>
struct Codec<uniswap_v3::PyUniswapV3Action> {
  static std::expected<uniswap_v3::PyUniswapV3Action, Error> read(Reader& r);
  static Value write(const uniswap_v3::PyUniswapV3Action& x, const WriteContext& w);
  // Definition "PyUniswapV3Action": one object schema per operation.
  static Value schema(SchemaGenerator& g);
};

}  // namespace kvq::serial
