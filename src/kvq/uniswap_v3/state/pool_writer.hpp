#pragma once
// The pool state as one request changes it: reads go straight to the state, and every
// write records the value it replaces in the request's change log, so that a failed
// request is undone exactly. The pool's operations change the state only through this:
// its reads (const) lend entries read-only, and only its writes (not const) change them.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kvq/base/expects.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/revertible/made_in_place.hpp"
#include "kvq/revertible/protocol_states.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/uniswap_v3/collector/lvr.hpp"
#include "kvq/uniswap_v3/math/error.hpp"
#include "kvq/uniswap_v3/state/detail/nearby_find.hpp"
#include "kvq/uniswap_v3/state/pool_state_change.hpp"
#include "kvq/uniswap_v3/types/tick_range.hpp"

namespace kvq::uniswap_v3 {

class PoolWriter {
 public:
  // An entry of the pool state as the writer lends it: read-only to the holder, and
  // changed in place only by the writer's own writes, which take it back and record the
  // value it holds before they hand it out to write. Empty where nothing was found.
  template <class T>
  class Lent {
   public:
    Lent() = default;
    const T* get() const { return entry_; }
    const T& operator*() const { return *entry_; }
    const T* operator->() const { return entry_; }
    explicit operator bool() const { return entry_ != nullptr; }
    // The value at `at` of a lent insertion-ordered map, lent alike.
    template <class Map = T>
    Lent<typename Map::mapped_type> entry(typename Map::const_iterator at) const {
      return Lent<typename Map::mapped_type>((entry_->begin() + (at - std::as_const(*entry_).begin()))->second);
    }

   private:
    friend class PoolWriter;
    template <class>
    friend class Lent;
    explicit Lent(T& entry) : entry_(&entry) {}
    T* entry_ = nullptr;
  };

  // A cursor into the tick map, at the tick a swap crossed last.
  using TickEntry = decltype(TicksMap::map)::iterator;

  // The state must be a `UniswapV3State`; any other stops the run. `variance_memo`:
  // the pool's sums of its price variance so far, continued rather than summed
  // afresh at every update; none: each update sums afresh. `kept`: the pool's buffer
  // for the records, taken for this request and back there once its record ends;
  // none, or a buffer another request holds: the writer allocates one.
  explicit PoolWriter(revertible::ProtocolStateMut state, VarianceMemo* variance_memo = nullptr,
                      const std::shared_ptr<UndoBuffer>* kept = nullptr);
  // Its views record through a pointer to it.
  PoolWriter(const PoolWriter&) = delete;
  PoolWriter& operator=(const PoolWriter&) = delete;
  // Records the writes so far in the log as one record; call it when the request ends.
  void commit() {
    if (!pending_.empty()) record_pending();
  }
  // Makes room for `count` more writes before the request ends: one allocation for a
  // known run of writes (a swap's refreshes) rather than doublings that move every
  // record gathered so far.
  void expect_writes(std::size_t count) {
    if (pending_.capacity() - pending_.size() < count) pending_.reserve(pending_.size() + count);
  }
  // Commits what is left when the request stopped with an exception; a buffer that took
  // no records goes straight back.
  ~PoolWriter();

  const UniswapV3State& get() const { return *state_; }
  VarianceMemo* variance_memo() const { return variance_memo_; }
  const Slot0& slot0() const { return state_->slot0; }
  // A tick's record; a tick without one reads as zeros, not initialised.
  const Tick* find_tick(std::int32_t tick) const;
  // The tick map's end: a crossing's cursor before the swap's first crossing.
  TickEntry no_tick() const { return state_->ticks.map.end(); }
  Lent<Position> find_position(const core::EthAddr& owner, const TickRange& range) const;
  // `owner`'s positions, looked for first at place `at` among the owners, which then
  // holds where they stand; empty when the owner has none.
  Lent<PositionsByRange> find_positions(const core::EthAddr& owner, std::size_t& at) const {
    PositionsByRange* ranges = state_->positions.map.find(owner, at);
    return ranges != nullptr ? Lent<PositionsByRange>(*ranges) : Lent<PositionsByRange>();
  }
  // `owner`'s record of `range` in the metrics collector; empty when it has none.
  Lent<PositionMetrics> find_record(const core::EthAddr& owner, const TickRange& range) const;
  // Every record of the metrics collector, owner by owner and each owner's in order:
  // `visit(owner_at, range_at, owner, range, record)` with the places of the owner among
  // the owners and of the record among the owner's.
  template <class Visit>
  void visit_records(Visit&& visit) const {
    std::size_t owner_at = 0;
    for (auto& [owner, ranges] : state_->metrics_collector.positions) {
      std::size_t range_at = 0;
      for (auto& [range, record] : ranges) {
        visit(owner_at, range_at, std::as_const(owner), std::as_const(range), Lent<PositionMetrics>(record));
        ++range_at;
      }
      ++owner_at;
    }
  }

  void set_liquidity(wideint::u128 value);
  // Slot0, the in-range liquidity, the global fee growth and the protocol fees, to be
  // changed in place together as a swap ends: one record for the four, made when the
  // pool was locked. A swap changes a few of their fields, and copying the four out
  // and back would move them all twice.
  struct SwapGlobalsRef {
    Slot0& slot0;
    wideint::u128& liquidity;
    Pair<wideint::U256>& fee_growth_global_x128;
    Pair<wideint::u128>& protocol_fees;
  };
  SwapGlobalsRef change_swap_globals() {
    record_swap_globals();
    return {state_->slot0, state_->liquidity, state_->fee_growth_global_x128, state_->protocol_fees};
  }
  // The collector, the figures a swap updates together (`SwapMetrics`) to be changed in
  // place: their values now are recorded in one record.
  UniswapV3MetricsCollector& change_swap_metrics();
  void set_observation_cursor(std::uint16_t index, std::uint16_t cardinality);
  // Recorded as the globals stand, flat: undone after every later write, the record
  // restores the flag and the others as they were before the request.
  void set_unlocked(bool value) {
    record_swap_globals();
    state_->slot0.unlocked = value;
  }
  void put_tick(std::int32_t tick, const Tick& value);
  // A tick's stored record, to be changed in place: its value now is recorded as
  // put_tick records it. Nothing, and nothing recorded, for a tick without one. `at`:
  // the entry found last (`no_tick()` at first), moved to the one found; a swap crosses
  // neighbouring ticks one after another, downwards (`Down`) or upwards, so the look-up
  // tries the entry beside the last one first.
  template <bool Down>
  Tick* change_tick(std::int32_t tick, TickEntry& at) {
    Tick* found = detail::find_beside<!Down>(state_->ticks.map, at, tick);
    if (found == nullptr) return nullptr;
    // Built in its place: a crossing records a whole tick, and a temporary would copy it twice.
    pending_.emplace_back(std::in_place_type<TickWrite>, tick, *found);
    return found;
  }
  void remove_tick(std::int32_t tick);
  // Sets a position, creating its owner's entry when needed; returns it as stored.
  Lent<Position> put_position(const core::EthAddr& owner, const TickRange& range, const Position& value);
  // Replaces `owner`'s position on `range`; `stored` is that position as
  // `find_position` lent it.
  void replace_position(const core::EthAddr& owner, const TickRange& range, Lent<Position> stored,
                        const Position& value);
  // That position, to be changed in place: its value now is recorded as
  // `replace_position` records it.
  Position& change_position(const core::EthAddr& owner, const TickRange& range, Lent<Position> stored);
  // Sets the accounting figures of `owner`'s record on `range`; `record` is that record
  // as `find_record` lent it. Nothing is written when they are the same.
  void set_record_accounts(const core::EthAddr& owner, const TickRange& range, Lent<PositionMetrics> record,
                           const RecordAccounts& value);
  // That record, its accounting figures to be changed in place: their values now are
  // recorded as `set_record_accounts` records them.
  PositionMetrics& change_record_accounts(const core::EthAddr& owner, const TickRange& range,
                                          Lent<PositionMetrics> record);
  // A position and its owner's record, to be refreshed in place together where the
  // record holds the position's checkpoint and tokens owed: one record for both, which
  // puts back token `token`'s checkpoint, tokens owed and the record's fees owed, and no
  // more (a refresh changes no liquidity). `stored` and `record` as above.
  struct PositionAndRecord {
    Position& position;
    PositionMetrics& record;
  };
  PositionAndRecord change_position_and_record(const core::EthAddr& owner, const TickRange& range,
                                               Lent<Position> stored, Lent<PositionMetrics> record, std::size_t token);
  // Sets the loss and active liquidity of a record to `value`'s (an LVR update leaves the
  // last delta as it is); `record` stands at place `range_at` among the records of the
  // owner at place `owner_at` among the collector's owners, as `visit_records` lent it.
  void set_record_lvr(std::size_t owner_at, std::size_t range_at, Lent<PositionMetrics> record,
                      const PositionLvr& value);

  // The metrics collector, its writes recorded with the pool's own.
  auto collector() { return view_.field<&UniswapV3State::metrics_collector>(); }

  // Tick bitmap and oracle on the state, their changes recorded.
  sim::Result<void> flip_tick(wideint::I24 tick, wideint::I24 spacing);
  // (tick cumulative, seconds per liquidity cumulative) now, moving the newest slot forward.
  // A slot written already in this block is read as it stands, in place, and the slots go
  // in in index order, so the newest is looked for at its own index before it is hashed.
  std::pair<std::int64_t, wideint::U160> observe_now(std::uint32_t time, wideint::I24 tick, std::uint16_t index,
                                                     wideint::u128 liquidity) {
    std::size_t at = index;
    if (const Observation* last = state_->observations.map.find(index, at);
        last != nullptr && last->block_timestamp == time) [[likely]]
      return {last->tick_cumulative, last->seconds_per_liquidity_cumulative_x128};
    return observe_moved(time, tick, index, liquidity);
  }
  // Writes an observation; returns the new (index, cardinality). At most one a block: a
  // newest slot written already at `time`, looked for at its own index as above, leaves
  // the ring as it is.
  std::pair<std::uint16_t, std::uint16_t> write_observation(std::uint16_t index, std::uint32_t time, wideint::I24 tick,
                                                            wideint::u128 liquidity, std::uint16_t cardinality,
                                                            std::uint16_t cardinality_next) {
    std::size_t at = index;
    if (const Observation* last = state_->observations.map.find(index, at);
        last != nullptr && last->block_timestamp == time) [[likely]]
      return {index, cardinality};
    return write_new_observation(index, time, tick, liquidity, cardinality, cardinality_next);
  }

 private:
  using Changes = std::vector<PoolUndo>;
  using ViewChanges = std::vector<revertible::change_t<UniswapV3State>>;

  // `commit` with writes to record.
  void record_pending();
  // The ring's next slot written for `time`, its cursor moved on.
  std::pair<std::uint16_t, std::uint16_t> write_new_observation(std::uint16_t index, std::uint32_t time,
                                                                wideint::I24 tick, wideint::u128 liquidity,
                                                                std::uint16_t cardinality,
                                                                std::uint16_t cardinality_next);
  // The newest slot moved forward to `time`, created first when absent.
  std::pair<std::int64_t, wideint::U160> observe_moved(std::uint32_t time, wideint::I24 tick, std::uint16_t index,
                                                       wideint::u128 liquidity);
  // Records the globals a swap replaces as they stand, in one flat record, once until
  // the records are committed: the request's records are undone together, newest
  // first, so the first record of the globals restores them whatever later writes left.
  // A swap locks the pool and sets the globals at its end: one record serves both.
  void record_swap_globals() {
    if (!globals_recorded_) record_globals_now();
  }
  void record_globals_now();
  // The record at those places, or none where they are past the records.
  const PositionMetrics* record_at(std::size_t owner_at, std::size_t range_at) const;

  // Gathers each record of the state's change type until `commit`, when they
  // reach the protocol-state log together: boxing each write and taking the log's lock
  // per write cost more than the pool's arithmetic. Only this writer changes the pool
  // state while it lives, so holding the records back changes no undo order. Plain
  // pointers, so that the views of fields and entries copy nothing on the way down.
  struct Recorder {
    Changes* pending;
    ViewChanges* views;
    // The mark and its record go in together or not at all: a mark without its record
    // would undo another's.
    void operator()(revertible::change_t<UniswapV3State>&& change) const {
      pending->emplace_back(ViewWrite{});
      try {
        views->push_back(std::move(change));
      } catch (...) {
        pending->pop_back();
        throw;
      }
    }
  };

  revertible::ProtocolStateMut mut_;
  UniswapV3State* state_;
  const std::shared_ptr<UndoBuffer>* kept_;
  Changes pending_;
  ViewChanges pending_views_;
  bool globals_recorded_ = false;  // a record of the globals is among `pending_`
  revertible::view_t<UniswapV3State, Recorder> view_;
  VarianceMemo* variance_memo_;
};

// Inline, as a swap makes these for the positions it advances and refreshes, and for its figures.

inline Position& PoolWriter::change_position(const core::EthAddr& owner, const TickRange& range,
                                             Lent<Position> stored) {
  KVQ_EXPECTS(stored && find_position(owner, range).get() == stored.get());
  // Recorded before the write, so that a write without its record cannot happen.
  pending_.emplace_back(std::in_place_type<PositionWrite>, owner, range, *stored);
  return *stored.entry_;
}

inline PositionMetrics& PoolWriter::change_record_accounts(const core::EthAddr& owner, const TickRange& range,
                                                           Lent<PositionMetrics> record) {
  KVQ_EXPECTS(record && find_record(owner, range).get() == record.get());
  // Recorded before the write, so that a write without its record cannot happen.
  pending_.emplace_back(std::in_place_type<RecordAccountsWrite>, owner, range, AccountsOf{*record});
  return *record.entry_;
}

inline PoolWriter::PositionAndRecord PoolWriter::change_position_and_record(const core::EthAddr& owner,
                                                                            const TickRange& range,
                                                                            Lent<Position> stored,
                                                                            Lent<PositionMetrics> record,
                                                                            std::size_t token) {
  KVQ_EXPECTS(stored && find_position(owner, range).get() == stored.get());
  KVQ_EXPECTS(record && find_record(owner, range).get() == record.get() && token < 2);
  // Recorded before the write, so that a write without its record cannot happen.
  pending_.emplace_back(std::in_place_type<PositionAndRecordWrite>, owner, range, static_cast<std::uint8_t>(token),
                        stored->fee_growth_inside_last_x128[token], stored->tokens_owed[token],
                        record->fees_owed[token]);
  return {*stored.entry_, *record.entry_};
}

inline UniswapV3MetricsCollector& PoolWriter::change_swap_metrics() {
  UniswapV3MetricsCollector& collector = state_->metrics_collector;
  const auto figures = [&collector] {
    return SwapMetrics{collector.total_volume,   collector.total_fee,           collector.last_tick,
                       collector.last_liquidity, collector.last_sqrt_price_x96, collector.lvr};
  };
  // Recorded before the writes, so that a write without its record cannot happen; made
  // in its place rather than copied there.
  pending_.emplace_back(std::in_place_type<SwapMetricsWrite>,
                        revertible::MadeInPlace<SwapMetrics, decltype(figures)>{figures});
  return collector;
}

inline void PoolWriter::set_record_lvr(std::size_t owner_at, std::size_t range_at, Lent<PositionMetrics> record,
                                       const PositionLvr& value) {
  KVQ_EXPECTS(record && record_at(owner_at, range_at) == record.get());
  pending_.emplace_back(std::in_place_type<RecordLvrWrite>, owner_at, range_at, record->lvr.active_liquidity,
                        record->lvr.lvr);
  PositionLvr& lvr = record.entry_->lvr;
  lvr.active_liquidity = value.active_liquidity;
  lvr.lvr = value.lvr;
}

}  // namespace kvq::uniswap_v3
