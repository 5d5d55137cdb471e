#pragma once
// The pool's metrics bookkeeping: a mirror of its price, in-range liquidity and per-tick
// net liquidity, cumulative volume and fees, the pool-wide loss-versus-rebalancing state
// and one accounting record per position. It lives inside the pool state, so it is
// cloned, written and undone with it. Volumes, fees and LVR values are doubles on the
// decimal-adjusted scale; token amounts are exact integers in smallest units.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/revertible/record_change.hpp"
#include "kvq/serial/record_desc.hpp"
#include "kvq/sim/utc_time.hpp"
#include "kvq/uniswap_v3/collector/collector_math.hpp"
#include "kvq/uniswap_v3/types/pair.hpp"
#include "kvq/uniswap_v3/types/pool_forms_fwd.hpp"
#include "kvq/uniswap_v3/types/record_fields.hpp"
#include "kvq/uniswap_v3/types/tick_range.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3 {

struct TickRangeHash {
  std::size_t operator()(const TickRange& r) const noexcept {
    return (static_cast<std::size_t>(r.lower.pattern()) << 24) ^ static_cast<std::size_t>(r.upper.pattern());
  }
};

// One open liquidity entry of a position and the price it was opened at.
struct ImpermanentLossOpenPosition {
  double price = 0.0;
  wideint::u128 liquidity = 0;
  friend bool operator==(const ImpermanentLossOpenPosition&, const ImpermanentLossOpenPosition&) = default;
};

struct PositionLvr {
  double active_liquidity = 0.0;
  double last_delta = 0.0;
  double lvr = 0.0;
  friend bool operator==(const PositionLvr&, const PositionLvr&) = default;
};

struct ProtocolLvr {
  std::uint64_t last_block = 0;
  double last_price = 0.0;
  double last_price_before = 0.0;
  double current_vol_delta = 0.0;
  double volatility = 0.0;
  friend bool operator==(const ProtocolLvr&, const ProtocolLvr&) = default;
};

struct PositionMetrics {
  std::optional<core::ArcStr> label{};
  Pair<wideint::u128> tokens_owed{};
  Pair<wideint::u128> fees_owed{};
  Pair<wideint::U256> fee_growth_inside_last_x128{};
  wideint::u128 liquidity = 0;
  Pair<wideint::u128> tokens_collected{};
  Pair<wideint::u128> fees_collected{};
  std::vector<ImpermanentLossOpenPosition> il_open_positions{};
  double abs_pl_num = 0.0;
  Pair<double> price_range{};
  Pair<double> sqrt_price_range{};
  double initial_sqrt_price = 0.0;
  double current_unscaled_lvr = 0.0;
  PositionLvr lvr{};
  sim::UtcTime last_lvr_update{};
  friend bool operator==(const PositionMetrics&, const PositionMetrics&) = default;
};

using PositionMetricsByRange = revertible::InsertionMap<TickRange, PositionMetrics, TickRangeHash>;
using RangesByLabel = revertible::InsertionMap<core::ArcStr, TickRange>;

struct UniswapV3MetricsCollector {
  core::ArcStr id{};
  std::uint32_t fee = 0;  // 24 bits
  wideint::I24 tick_spacing{};
  Pair<core::TokenSymbol> tokens;
  Pair<std::uint8_t> token_decimals{};
  wideint::I24 last_tick{};
  wideint::u128 last_liquidity = 0;
  wideint::U160 last_sqrt_price_x96{};
  std::map<wideint::I24, wideint::i128> ticks_liquidity_net{};
  Pair<double> total_volume{};
  Pair<double> total_fee{};
  ProtocolLvr lvr{};
  revertible::InsertionMap<core::EthAddr, PositionMetricsByRange> positions{};
  revertible::InsertionMap<core::EthAddr, RangesByLabel> labeled_positions{};
  friend bool operator==(const UniswapV3MetricsCollector&, const UniswapV3MetricsCollector&) = default;
};

// What a new collector starts from: the pool's identity and its state when created.
struct CollectorStart {
  core::ArcStr id;
  Pair<core::TokenSymbol> tokens;
  Pair<std::uint8_t> token_decimals{};
  std::uint32_t fee = 0;
  wideint::I24 tick_spacing{};
  wideint::I24 tick{};
  wideint::u128 liquidity = 0;
  wideint::U160 sqrt_price_x96{};
  std::map<wideint::I24, wideint::i128> ticks_liquidity_net{};
  std::uint64_t block = 0;
};

// A collector with no volume, fees or positions yet; its LVR state starts at the
// decimal-adjusted price of `start.sqrt_price_x96`.
UniswapV3MetricsCollector new_metrics_collector(CollectorStart start);

// The record of a position first seen at `timestamp`, with the collector's current
// square-root price: nothing owed or collected, no open entries, no label.
PositionMetrics new_position_metrics(sim::UtcTime timestamp, const wideint::U160& sqrt_price_x96,
                                     const TickRange& range, std::uint8_t decimals0, std::uint8_t decimals1);

// The Q64.96 square-root price as a decimal-adjusted square-root price: its limbs'
// sum over 2^96, times 10^((d0 − d1) × 0.5).
double adjusted_sqrt_price(const wideint::U160& sqrt_price_x96, std::uint8_t decimals0, std::uint8_t decimals1);
// 10^((d0 − d1) × 0.5), that factor: fixed by the tokens, so a caller observing the
// price again and again works it out once and passes it to the form below.
double sqrt_price_decimal_shift(std::uint8_t decimals0, std::uint8_t decimals1);
// Inline, as every swap and every observation of a position converts the price.
inline double adjusted_sqrt_price(const wideint::U160& sqrt_price_x96, double shift) {
  return limbs_to_f64(sqrt_price_x96) / 79228162514264337593543950336.0 * shift;
}
// Its square: the price of one whole token0 in token1.
double adjusted_price(const wideint::U160& sqrt_price_x96, std::uint8_t decimals0, std::uint8_t decimals1);
inline double adjusted_price(const wideint::U160& sqrt_price_x96, double shift) {
  const double sqrt_price = adjusted_sqrt_price(sqrt_price_x96, shift);
  return sqrt_price * sqrt_price;
}

}  // namespace kvq::uniswap_v3

namespace kvq::serial {

template <>
struct Description<uniswap_v3::TickRange> {
  using R = uniswap_v3::TickRange;
  static constexpr auto value =
      record<R>("TickRange", field("lower", &R::lower).with<uniswap_v3::forms::Int<wideint::I24, 24>>(),
                field("upper", &R::upper).with<uniswap_v3::forms::Int<wideint::I24, 24>>());
};

template <>
struct Description<uniswap_v3::ImpermanentLossOpenPosition> {
  using P = uniswap_v3::ImpermanentLossOpenPosition;
  static constexpr auto value =
      record<P>("ImpermanentLossOpenPosition", field("price", &P::price),
                field("liquidity", &P::liquidity).with<uniswap_v3::forms::Uint<wideint::u128, 128>>());
};

template <>
struct Description<uniswap_v3::PositionLvr> {
  using L = uniswap_v3::PositionLvr;
  static constexpr auto value = record<L>("PositionLvr", field("active_liquidity", &L::active_liquidity),
                                          field("last_delta", &L::last_delta), field("lvr", &L::lvr));
};

template <>
struct Description<uniswap_v3::ProtocolLvr> {
  using L = uniswap_v3::ProtocolLvr;
  static constexpr auto value =
      record<L>("ProtocolLvr", field("last_block", &L::last_block).with<uniswap_v3::forms::BlockNumber>(),
                field("last_price", &L::last_price), field("last_price_before", &L::last_price_before),
                field("current_vol_delta", &L::current_vol_delta), field("volatility", &L::volatility));
};

template <>
struct Description<uniswap_v3::PositionMetrics> {
  using M = uniswap_v3::PositionMetrics;
  using U128Pair = uniswap_v3::forms::PairOf<uniswap_v3::forms::Uint<wideint::u128, 128>>;
  using F64Pair = uniswap_v3::forms::PairOf<Codec<double, void>>;
  static constexpr auto value = record<M>(
      "PositionMetrics", field("label", &M::label, Presence::Optional),
      field("tokens_owed", &M::tokens_owed).with<U128Pair>(), field("fees_owed", &M::fees_owed).with<U128Pair>(),
      field("fee_growth_inside_last_x128", &M::fee_growth_inside_last_x128)
          .with<uniswap_v3::forms::PairOf<uniswap_v3::forms::Uint<wideint::U256, 256>>>(),
      field("liquidity", &M::liquidity).with<uniswap_v3::forms::Uint<wideint::u128, 128>>(),
      field("tokens_collected", &M::tokens_collected).with<U128Pair>(),
      field("fees_collected", &M::fees_collected).with<U128Pair>(), field("il_open_positions", &M::il_open_positions),
      field("abs_pl_num", &M::abs_pl_num), field("price_range", &M::price_range).with<F64Pair>(),
      field("sqrt_price_range", &M::sqrt_price_range).with<F64Pair>(),
      field("initial_sqrt_price", &M::initial_sqrt_price), field("current_unscaled_lvr", &M::current_unscaled_lvr),
      field("lvr", &M::lvr), field("last_lvr_update", &M::last_lvr_update).with<uniswap_v3::forms::Rfc3339>());
};

template <>
struct Description<uniswap_v3::UniswapV3MetricsCollector> {
  using C = uniswap_v3::UniswapV3MetricsCollector;
  using F64Pair = uniswap_v3::forms::PairOf<Codec<double, void>>;
  using TickNets =
      uniswap_v3::forms::MapOf<std::map<wideint::I24, wideint::i128>, uniswap_v3::forms::Int<wideint::I24, 24>,
                               uniswap_v3::forms::Int<wideint::i128, 128>>;
  using MetricsByOwner = uniswap_v3::forms::MapOf<
      decltype(C::positions), Codec<core::EthAddr, void>,
      uniswap_v3::forms::MapOf<uniswap_v3::PositionMetricsByRange, Codec<uniswap_v3::TickRange, void>,
                               Codec<uniswap_v3::PositionMetrics, void>>>;
  using LabelsByOwner =
      uniswap_v3::forms::MapOf<decltype(C::labeled_positions), Codec<core::EthAddr, void>,
                               uniswap_v3::forms::MapOf<uniswap_v3::RangesByLabel, Codec<core::ArcStr, void>,
                                                        Codec<uniswap_v3::TickRange, void>>>;
  static constexpr auto value = record<C>(
      "UniswapV3MetricsCollector", field("id", &C::id),
      field("fee", &C::fee).with<uniswap_v3::forms::Uint<std::uint32_t, 24>>(),
      field("tick_spacing", &C::tick_spacing).with<uniswap_v3::forms::Int<wideint::I24, 24>>(),
      field("tokens", &C::tokens).with<uniswap_v3::forms::PairOf<Codec<core::TokenSymbol, void>>>(),
      field("token_decimals", &C::token_decimals)
          .with<uniswap_v3::forms::PairOf<uniswap_v3::forms::Uint<std::uint8_t, 8>>>(),
      field("last_tick", &C::last_tick).with<uniswap_v3::forms::Int<wideint::I24, 24>>(),
      field("last_liquidity", &C::last_liquidity).with<uniswap_v3::forms::Uint<wideint::u128, 128>>(),
      field("last_sqrt_price_x96", &C::last_sqrt_price_x96).with<uniswap_v3::forms::Uint<wideint::U160, 160>>(),
      field("ticks_liquidity_net", &C::ticks_liquidity_net).with<TickNets>(),
      field("total_volume", &C::total_volume).with<F64Pair>(), field("total_fee", &C::total_fee).with<F64Pair>(),
      field("lvr", &C::lvr), field("positions", &C::positions).with<MetricsByOwner>(),
      field("labeled_positions", &C::labeled_positions).with<LabelsByOwner>());
};

}  // namespace kvq::serial

KVQ_UNISWAP_V3_RECORD_FIELDS(TickRange)
KVQ_UNISWAP_V3_RECORD_FIELDS(ImpermanentLossOpenPosition)
KVQ_UNISWAP_V3_RECORD_FIELDS(PositionLvr)
KVQ_UNISWAP_V3_RECORD_FIELDS(ProtocolLvr)
KVQ_UNISWAP_V3_RECORD_FIELDS(PositionMetrics)
KVQ_UNISWAP_V3_RECORD_FIELDS(UniswapV3MetricsCollector)
