/*
 * Clones, serializes and rolls back a pool's state held as an entry of the shared state. A change
 * made through pool_state_view goes to PoolStateRecorder, which wraps it and records it on the
 * entry. Later, revert takes a single change or a whole batch and puts the earlier values back,
 * through the undo overloads for a batch's own record types and through revertible::revert for the
 * rest. The overloads assign saved values rather than subtract differences, so the order of
 * undoing matters.
 */
#include "kvq/uniswap_v3/state/pool_state_change.hpp"

#include <cstddef>
#include <mutex>
#include <type_traits>

#include <fmt/format.h>

#include "kvq/base/panic.hpp"
#include "kvq/uniswap_v3/state/pool_state_codec.hpp"

namespace kvq::uniswap_v3 {

std::unique_ptr<revertible::ProtocolState> UniswapV3ProtocolState::clone() const {
  return std::make_unique<UniswapV3ProtocolState>(state_);
}

std::string_view UniswapV3ProtocolState::type_tag() const { return kTag; }

serial::Value UniswapV3ProtocolState::write_body(const serial::WriteContext& w) const {
  return serial::Codec<UniswapV3State>::write(state_, w);
}

namespace {

void undo(UniswapV3State& state, SwapGlobalsWrite&& write) {
  state.slot0 = write.old.slot0;
  state.liquidity = write.old.liquidity;
  state.fee_growth_global_x128 = write.old.fee_growth_global_x128;
  state.protocol_fees = write.old.protocol_fees;
}

// Leaves the collector's per-position records alone; they have change records of their own.
void undo(UniswapV3State& state, SwapMetricsWrite&& write) {
  UniswapV3MetricsCollector& collector = state.metrics_collector;
  collector.total_volume = write.old.total_volume;
  collector.total_fee = write.old.total_fee;
  collector.last_tick = write.old.last_tick;
  collector.last_liquidity = write.old.last_liquidity;
  collector.last_sqrt_price_x96 = write.old.last_sqrt_price_x96;
  collector.lvr = write.old.lvr;
}

// Also works when the tick is no longer in the map: insert_or_assign then creates it again.
void undo(UniswapV3State& state, TickWrite&& write) { state.ticks.map.insert_or_assign(write.tick, write.old); }

Position& position_to_undo(UniswapV3State& state, const core::EthAddr& owner, const TickRange& range) {
  return revertible::entry_to_undo(revertible::entry_to_undo(state.positions.map, owner), range);
}

void undo(UniswapV3State& state, PositionWrite&& write) {
  position_to_undo(state, write.owner, write.range) = write.old;
}

PositionMetrics& record_to_undo(UniswapV3State& state, const core::EthAddr& owner, const TickRange& range) {
  return revertible::entry_to_undo(revertible::entry_to_undo(state.metrics_collector.positions, owner), range);
}

// The value at place `at` of an insertion-ordered map.
template <class Map>
typename Map::mapped_type& value_at_to_undo(Map& map, std::size_t at) {
  // Places count from 0, so a place equal to the size is already past the end and stops the run.
  if (at >= map.size())
    kvq::panic(fmt::format("index out of bounds: the len is {} but the index is {}", map.size(), at));
  return map.begin()[static_cast<std::ptrdiff_t>(at)].second;
}

void undo(UniswapV3State& state, RecordLvrWrite&& write) {
  // The entry is found by place, owner first and then range, not by key, so later changes that
  // shifted either map's order must be undone first.
  PositionLvr& lvr =
      value_at_to_undo(value_at_to_undo(state.metrics_collector.positions, write.owner_at), write.range_at).lvr;
  lvr.active_liquidity = write.old_active_liquidity;
  lvr.lvr = write.old_lvr;
}

// The record's lvr is not touched here; RecordLvrWrite restores it.
void undo(UniswapV3State& state, RecordAccountsWrite&& write) {
  PositionMetrics& record = record_to_undo(state, write.owner, write.range);
  record.fees_owed = write.old.fees_owed;
  record.fee_growth_inside_last_x128 = write.old.fee_growth_inside_last_x128;
  record.tokens_owed = write.old.tokens_owed;
  record.liquidity = write.old.liquidity;
  record.abs_pl_num = write.old.abs_pl_num;
}

// Restores one token's side only. The single saved fee growth goes to both the position and its
// metrics record, so the two must have been equal before the write.
void undo(UniswapV3State& state, PositionAndRecordWrite&& write) {
  const std::size_t i = write.token;
  Position& position = position_to_undo(state, write.owner, write.range);
  position.fee_growth_inside_last_x128[i] = write.old_fee_growth_inside_last_x128;
  position.tokens_owed[i] = write.old_tokens_owed;
  PositionMetrics& record = record_to_undo(state, write.owner, write.range);
  record.fees_owed[i] = write.old_fees_owed;
  record.fee_growth_inside_last_x128[i] = write.old_fee_growth_inside_last_x128;
  record.tokens_owed[i] = write.old_tokens_owed;
}

}  // namespace

void UniswapV3ProtocolState::revert(revertible::AnyChange change) {
  if (change.holds<UniswapV3StateChanges>()) {
    auto batch = std::move(change).take<UniswapV3StateChanges>();
    // Newest first: if one field went 5, 7, 9, the records hold 5 and 7, and undoing 7 and then 5
    // ends at 5, while the other order would leave 7.
    for (auto it = batch.changes.rbegin(); it != batch.changes.rend(); ++it) {
      std::visit(
          [this, &batch](auto&& record) {
            // A ViewWrite only marks a place in the order; its change is the last one left in
            // view_writes, popped in step with this backward walk.
            if constexpr (std::is_same_v<std::decay_t<decltype(record)>, ViewWrite>) {
              revertible::revert(state_, std::move(batch.view_writes.back()));
              batch.view_writes.pop_back();
            } else {
              undo(state_, std::move(record));
            }
          },
          std::move(*it));
    }
    return;
  }
  revertible::revert(state_, std::move(change).take<UniswapV3StateChange>().change);
}

void PoolStateRecorder::operator()(revertible::change_t<UniswapV3State>&& change) const {
  UniswapV3StateChange record{std::move(change)};
  try {
    entry->record(std::move(record));
  } catch (...) {
    // Recording failed, so the change moves back into the caller's argument, which would otherwise
    // be left moved-from.
    change = std::move(record.change);
    throw;
  }
}

// The recorder keeps the address of the entry, so the entry must outlive the view.
PoolStateView pool_state_view(const revertible::ProtocolStateMut& entry) {
  return PoolStateView(entry.state_as<UniswapV3ProtocolState>().state_mut(), PoolStateRecorder{&entry});
}

void register_pool_state() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto read = [](serial::Reader& body) -> std::expected<revertible::ProtocolStatePtr, serial::Error> {
      auto state = serial::Codec<UniswapV3State>::read(body);
      if (!state) return std::unexpected(std::move(state.error()));
      return std::make_unique<UniswapV3ProtocolState>(std::move(*state));
    };
    if (auto added = revertible::protocol_state_registry().add(UniswapV3ProtocolState::kTag, read); !added)
      kvq::panic(added.error().text());
  });
}

}  // namespace kvq::uniswap_v3
