/*
 * Builds pool fixtures in layers: small value helpers feed an empty and a busy metrics collector,
 * and each collector goes into a pool state. PoolInStates then takes such a state, stores it under
 * an id in a protocol-state map and opens a logged entry on it. Tests write through that entry,
 * read the result back from the map, and can undo the log. The string helpers at the end turn a
 * state into bytes for comparison.
 */
#pragma once
// Pool states for the state, change-log, bitmap and oracle tests: a collector with one
// position of every kind of content, and a pool state held in a protocol-state map with
// a change log, as a request sees it.
#include <chrono>
#include <string>

#include "kvq/core/identifier.hpp"
#include "kvq/revertible/protocol_states.hpp"
#include "kvq/revertible/revertible_log.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/state/pool_state_change.hpp"
#include "kvq/uniswap_v3/state/pool_state_codec.hpp"

namespace kvq::uniswap_v3::testing {

inline core::EthAddr address(std::uint8_t last) {
  core::EthAddr::Bytes bytes{};
  bytes[0] = 0xAB;
  bytes[19] = last;
  return core::EthAddr(bytes);
}

// The result is dereferenced unchecked, so the text must be a valid symbol.
inline core::TokenSymbol symbol(std::string_view text) { return *core::TokenSymbol::create(text); }

inline TickRange range(std::int32_t lower, std::int32_t upper) {
  return TickRange{wideint::I24(lower), wideint::I24(upper)};
}

// 2^96 is a square-root price of 1 in Q64.96 form; it needs 97 bits, so the narrowing to 160
// succeeds.
inline wideint::U160 q96() { return *wideint::U160::try_from(wideint::U256::pow2(96)); }

inline UniswapV3MetricsCollector empty_collector() {
  return UniswapV3MetricsCollector{
      .id = core::ArcStr("pool"),
      .fee = 3000,
      .tick_spacing = wideint::I24(60),
      .tokens = {symbol("USDC"), symbol("WETH")},
      .token_decimals = {6, 18},
      .last_tick = wideint::I24(-887272),
      .last_liquidity = 0,
      .last_sqrt_price_x96 = q96(),
      .ticks_liquidity_net = {},
      .total_volume = {0.0, 0.0},
      .total_fee = {0.0, 0.0},
      .lvr = ProtocolLvr{17'000'000, 1.5, 1.25, 0.0, 0.0},
      .positions = {},
      .labeled_positions = {},
  };
}

// A collector holding a labelled position with open entries and a tick map.
inline UniswapV3MetricsCollector busy_collector() {
  UniswapV3MetricsCollector c = empty_collector();
  c.ticks_liquidity_net = {{wideint::I24(-120), 5}, {wideint::I24(60), -5}};
  c.total_volume = {12.5, 0.25};
  PositionMetrics m;
  m.label = core::ArcStr("my-lp");
  m.tokens_owed = {7, 8};
  m.fee_growth_inside_last_x128 = {wideint::U256::max(), wideint::U256(3)};
  m.liquidity = 5;
  m.il_open_positions = {{1.5, 2}, {1.75, 3}};
  m.price_range = {0.5, 2.0};
  m.lvr = PositionLvr{1.0, 0.0, 0.125};
  m.last_lvr_update = sim::UtcTime(std::chrono::seconds(1'700'000'000));
  c.positions.insert_or_assign(address(1), PositionMetricsByRange{{range(-120, 60), m}});
  // Owner, label and range repeat those of the position above, so a lookup by label lands on an
  // existing record.
  c.labeled_positions.insert_or_assign(address(1), RangesByLabel{{core::ArcStr("my-lp"), range(-120, 60)}});
  return c;
}

inline UniswapV3State fresh_state() {
  UniswapV3State s{.metrics_collector = empty_collector()};
  s.slot0.sqrt_price_x96 = q96();
  s.slot0.observation_cardinality = 1;
  s.slot0.observation_cardinality_next = 1;
  return s;
}

// A state with ticks, bitmap words, a position and two observation slots.
inline UniswapV3State busy_state() {
  UniswapV3State s = fresh_state();
  s.metrics_collector = busy_collector();
  s.liquidity = 5;
  s.fee_growth_global_x128 = {wideint::U256(1) << 200, wideint::U256(0)};
  s.slot0.tick = wideint::I24(-1);
  // -(2^55) is the lowest value a signed 56-bit integer holds.
  Tick lower{.liquidity_gross = 5, .liquidity_net = 5, .tick_cumulative_outside = -(std::int64_t{1} << 55)};
  Tick upper{.liquidity_gross = 5, .liquidity_net = -5, .seconds_outside = 255, .initialized = true};
  s.ticks.map = {{60, upper}, {-120, lower}};
  // With a spacing of 60, tick 60 compresses to 1, which is word 0, bit 1, hence the value 2. Tick
  // -120 compresses to -2, which is word -1, bit 254.
  s.tick_bitmap.map = {{0, wideint::U256(2)}, {-1, wideint::U256::pow2(254)}};
  s.positions.map.insert_or_assign(address(1), PositionsByRange{{range(-120, 60), Position{5, {}, {1, 2}}}});
  s.observations.map.insert_or_assign(0, Observation{255, -7, wideint::U160(9), true});
  s.observations.map.insert_or_assign(1, Observation{});
  return s;
}

// One pool state in a protocol-state map, changed through a request's log.
struct PoolInStates {
  core::IdentifierOrAddr id = *core::IdentifierOrAddr::from_str("pool");
  revertible::ProtocolStates states;
  revertible::RevertibleLog<revertible::change_t<revertible::ProtocolStates>> log;
  revertible::ProtocolStatesView states_view{states, log.recorder()};
  // Declared last because its initialiser, make_entry, uses id, states and states_view, which must
  // already be constructed.
  revertible::ProtocolStateMut entry;

  explicit PoolInStates(UniswapV3State state) : entry(make_entry(std::move(state))) {}

  PoolStateView view() const { return pool_state_view(entry); }
  const UniswapV3State& state() const {
    return revertible::protocol_state_as<UniswapV3ProtocolState>(states, id).state();
  }
  // Consumes the log, so call it once, after the changes to be undone.
  void revert() { std::move(log).revert(states); }

 private:
  revertible::ProtocolStateMut make_entry(UniswapV3State state) {
    // Inserted straight into the map rather than through the view, so the log has no record of it
    // and a revert keeps the pool present.
    states.insert_or_assign(id, std::make_unique<UniswapV3ProtocolState>(std::move(state)));
    return revertible::protocol_state_mut(states_view, id);
  }
};

// Both helpers dereference the result, so they expect serialisation to succeed.
inline std::string json_of(const UniswapV3State& s) { return *serial::to_json(s); }
inline std::string msgpack_of(const UniswapV3State& s) { return *serial::to_msgpack(s); }

}  // namespace kvq::uniswap_v3::testing
