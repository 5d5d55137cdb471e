/*
 * Holds a pool as plain value records with member-wise equality, nested under one root struct.
 * Beside the data stand two sets of compile-time declarations: a Description gives each field its
 * written name and number form, and RecordFields gives the change log the members it can step
 * into. PoolWriter lends these records out to read and saves the old value before it changes one.
 * A field added to a record therefore has to be added to its Description as well, and to the flat
 * undo records if a swap changes it.
 */
#pragma once
// The mutable state of one pool: price and tick, in-range liquidity, fee growth,
// protocol fees, positions, ticks, the tick bitmap, the oracle ring and the metrics
// collector. Every write goes through the change log (pool_state_change.hpp), so a
// failed request leaves the state exactly as it was.
#include <cstdint>
#include <map>
#include <string_view>

#include "kvq/core/eth_address.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/revertible/record_change.hpp"
#include "kvq/serial/record_desc.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/uniswap_v3/types/pair.hpp"
#include "kvq/uniswap_v3/types/pool_forms_fwd.hpp"
#include "kvq/uniswap_v3/types/record_fields.hpp"
#include "kvq/uniswap_v3/types/tick_range.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3 {

// SwapGlobals copies this struct whole before a swap or a lock changes it, so undoing that one
// record restores every field here, the lock flag included.
struct Slot0 {
  wideint::U160 sqrt_price_x96{};
  wideint::I24 tick{};
  std::uint16_t observation_index = 0;
  std::uint16_t observation_cardinality = 0;
  std::uint16_t observation_cardinality_next = 0;
  // For example, 0x64 means 4 for swaps from token0 and 6 for swaps from token1.
  std::uint8_t fee_protocol = 0;  // low 4 bits: swaps from token0; high 4 bits: from token1
  bool unlocked = true;
  friend bool operator==(const Slot0&, const Slot0&) = default;
};

// TickWrite keeps a whole Tick by value inside PoolUndo, which is asserted to be trivially
// destructible, so a member that owns heap memory would stop the build.
struct Tick {
  wideint::u128 liquidity_gross = 0;
  // Signed, unlike the gross figure: a position of 500 from tick -60 to 60 adds 500 to the gross
  // at both ends, but +500 to the net at -60 and -500 at 60.
  wideint::i128 liquidity_net = 0;
  Pair<wideint::U256> fee_growth_outside_x128{};
  // The member is wider than the number it holds, so arithmetic on it must wrap to 56 bits
  // explicitly; the language will not do it.
  std::int64_t tick_cumulative_outside = 0;  // 56 bits, wrapping
  wideint::U160 seconds_per_liquidity_outside_x128{};
  std::uint32_t seconds_outside = 0;
  bool initialized = false;
  friend bool operator==(const Tick&, const Tick&) = default;
};

// Fees come from the growth since the checkpoint, times liquidity, divided by 2^128: with
// liquidity 1000 and a growth of 2^127, 500 is owed.
struct Position {
  wideint::u128 liquidity = 0;
  Pair<wideint::U256> fee_growth_inside_last_x128{};
  Pair<wideint::u128> tokens_owed{};
  friend bool operator==(const Position&, const Position&) = default;
};

// The cumulative tick grows by tick times seconds: tick 100 held for 12 seconds adds 1200.
// Dividing the difference of two observations by the time between them gives the average tick.
struct Observation {
  std::uint32_t block_timestamp = 0;
  std::int64_t tick_cumulative = 0;  // 56 bits, wrapping
  wideint::U160 seconds_per_liquidity_cumulative_x128{};
  bool initialized = false;
  friend bool operator==(const Observation&, const Observation&) = default;
};

using PositionsByRange = revertible::InsertionMap<TickRange, Position, TickRangeHash>;

// The four maps, each a one-member wrapper.
struct Positions {
  static constexpr std::string_view kName = "Positions";
  // Owner first, then range; PoolWriter::put_position inserts an empty inner map for a new owner
  // before it adds the position.
  revertible::InsertionMap<core::EthAddr, PositionsByRange> map{};
  friend bool operator==(const Positions&, const Positions&) = default;
};

// Ticks by tick value; kept ordered, as they are written.
struct TicksMap {
  static constexpr std::string_view kName = "TicksMap";
  // The order also serves swaps: PoolWriter::change_tick keeps an iterator to the last tick
  // crossed and tries its neighbour first.
  std::map<std::int32_t, Tick> map{};
  friend bool operator==(const TicksMap&, const TicksMap&) = default;
};

// Bitmap words by word position; kept ordered, as they are written.
struct TickBitmap {
  static constexpr std::string_view kName = "TickBitmap";
  // A tick divided by the spacing, rounding down, gives word = value >> 8 and bit = value & 255:
  // 300 is word 1, bit 44, and -1 is word -1, bit 255.
  std::map<std::int16_t, wideint::U256> map{};
  friend bool operator==(const TickBitmap&, const TickBitmap&) = default;
};

// The oracle's slots; a slot that is absent reads as the zero observation.
struct ObservationArray {
  static constexpr std::string_view kName = "ObservationArray";
  // Slots are added in index order, so a slot's index is also its place in the map, and PoolWriter
  // looks there before hashing.
  revertible::InsertionMap<std::uint16_t, Observation> map{};
  friend bool operator==(const ObservationArray&, const ObservationArray&) = default;
};

// Liquidity, fee growth, protocol fees and slot0 are undone together through SwapGlobals; another
// global that swaps change in place would need a place there too.
struct UniswapV3State {
  wideint::u128 liquidity = 0;
  Pair<wideint::U256> fee_growth_global_x128{};
  Pair<wideint::u128> protocol_fees{};
  Positions positions{};
  TicksMap ticks{};
  TickBitmap tick_bitmap{};
  ObservationArray observations{};
  Slot0 slot0{};
  UniswapV3MetricsCollector metrics_collector;
  friend bool operator==(const UniswapV3State&, const UniswapV3State&) = default;
};

}  // namespace kvq::uniswap_v3

// The four map wrappers have no Description, so their single member is listed by hand. Such
// specialisations must be declared before anything instantiates the template for these types.
template <>
struct kvq::revertible::RecordFields<kvq::uniswap_v3::Positions>
    : kvq::revertible::Fields<&kvq::uniswap_v3::Positions::map> {};
template <>
struct kvq::revertible::RecordFields<kvq::uniswap_v3::TicksMap>
    : kvq::revertible::Fields<&kvq::uniswap_v3::TicksMap::map> {};
template <>
struct kvq::revertible::RecordFields<kvq::uniswap_v3::TickBitmap>
    : kvq::revertible::Fields<&kvq::uniswap_v3::TickBitmap::map> {};
template <>
struct kvq::revertible::RecordFields<kvq::uniswap_v3::ObservationArray>
    : kvq::revertible::Fields<&kvq::uniswap_v3::ObservationArray::map> {};

namespace kvq::serial {

template <>
struct Description<uniswap_v3::Slot0> {
  using S = uniswap_v3::Slot0;
  static constexpr auto value = record<S>(
      "Slot0", field("sqrt_price_x96", &S::sqrt_price_x96).with<uniswap_v3::forms::Uint<wideint::U160, 160>>(),
      field("tick", &S::tick).with<uniswap_v3::forms::Int<wideint::I24, 24>>(),
      field("observation_index", &S::observation_index).with<uniswap_v3::forms::Uint<std::uint16_t, 16>>(),
      field("observation_cardinality", &S::observation_cardinality).with<uniswap_v3::forms::Uint<std::uint16_t, 16>>(),
      field("observation_cardinality_next", &S::observation_cardinality_next)
          .with<uniswap_v3::forms::Uint<std::uint16_t, 16>>(),
      field("fee_protocol", &S::fee_protocol).with<uniswap_v3::forms::Uint<std::uint8_t, 8>>(),
      field("unlocked", &S::unlocked));
};

template <>
struct Description<uniswap_v3::Tick> {
  using T = uniswap_v3::Tick;
  // The form's width is that of the number, not of the member: tick_cumulative_outside is an int64
  // described as 56 bits, from -2^55 to 2^55 - 1.
  static constexpr auto value = record<T>(
      "Tick", field("liquidity_gross", &T::liquidity_gross).with<uniswap_v3::forms::Uint<wideint::u128, 128>>(),
      field("liquidity_net", &T::liquidity_net).with<uniswap_v3::forms::Int<wideint::i128, 128>>(),
      field("fee_growth_outside_x128", &T::fee_growth_outside_x128)
          .with<uniswap_v3::forms::PairOf<uniswap_v3::forms::Uint<wideint::U256, 256>>>(),
      field("tick_cumulative_outside", &T::tick_cumulative_outside).with<uniswap_v3::forms::Int<std::int64_t, 56>>(),
      field("seconds_per_liquidity_outside_x128", &T::seconds_per_liquidity_outside_x128)
          .with<uniswap_v3::forms::Uint<wideint::U160, 160>>(),
      field("seconds_outside", &T::seconds_outside).with<uniswap_v3::forms::Uint<std::uint32_t, 32>>(),
      field("initialized", &T::initialized));
};

template <>
struct Description<uniswap_v3::Position> {
  using P = uniswap_v3::Position;
  static constexpr auto value =
      record<P>("Position", field("liquidity", &P::liquidity).with<uniswap_v3::forms::Uint<wideint::u128, 128>>(),
                field("fee_growth_inside_last_x128", &P::fee_growth_inside_last_x128)
                    .with<uniswap_v3::forms::PairOf<uniswap_v3::forms::Uint<wideint::U256, 256>>>(),
                field("tokens_owed", &P::tokens_owed)
                    .with<uniswap_v3::forms::PairOf<uniswap_v3::forms::Uint<wideint::u128, 128>>>());
};

template <>
struct Description<uniswap_v3::Observation> {
  using O = uniswap_v3::Observation;
  static constexpr auto value = record<O>(
      "Observation", field("block_timestamp", &O::block_timestamp).with<uniswap_v3::forms::Uint<std::uint32_t, 32>>(),
      field("tick_cumulative", &O::tick_cumulative).with<uniswap_v3::forms::Int<std::int64_t, 56>>(),
      field("seconds_per_liquidity_cumulative_x128", &O::seconds_per_liquidity_cumulative_x128)
          .with<uniswap_v3::forms::Uint<wideint::U160, 160>>(),
      field("initialized", &O::initialized));
};

template <>
struct Description<uniswap_v3::UniswapV3State> {
  using S = uniswap_v3::UniswapV3State;
  // The nested members name no form here; the codecs for the maps and slot0 are in
  // pool_state_codec.hpp.
  static constexpr auto value =
      record<S>("UniswapV3State", field("liquidity", &S::liquidity).with<uniswap_v3::forms::Uint<wideint::u128, 128>>(),
                field("fee_growth_global_x128", &S::fee_growth_global_x128)
                    .with<uniswap_v3::forms::PairOf<uniswap_v3::forms::Uint<wideint::U256, 256>>>(),
                field("protocol_fees", &S::protocol_fees)
                    .with<uniswap_v3::forms::PairOf<uniswap_v3::forms::Uint<wideint::u128, 128>>>(),
                field("positions", &S::positions), field("ticks", &S::ticks), field("tick_bitmap", &S::tick_bitmap),
                field("observations", &S::observations), field("slot0", &S::slot0),
                field("metrics_collector", &S::metrics_collector));
};

}  // namespace kvq::serial

KVQ_UNISWAP_V3_RECORD_FIELDS(Slot0)
KVQ_UNISWAP_V3_RECORD_FIELDS(Tick)
KVQ_UNISWAP_V3_RECORD_FIELDS(Position)
KVQ_UNISWAP_V3_RECORD_FIELDS(Observation)
KVQ_UNISWAP_V3_RECORD_FIELDS(UniswapV3State)
