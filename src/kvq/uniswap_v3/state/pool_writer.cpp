#include "kvq/uniswap_v3/state/pool_writer.hpp"

#include "kvq/base/expects.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/revertible/made_in_place.hpp"
#include "kvq/uniswap_v3/state/oracle.hpp"
#include "kvq/uniswap_v3/state/tick_bitmap.hpp"

namespace kvq::uniswap_v3 {

using wideint::I24;
using wideint::u128;
using wideint::U160;
using wideint::U256;
using S = UniswapV3State;

namespace {

constexpr std::size_t kExpectedChanges = 64;

UniswapV3State& state_of(const revertible::ProtocolStateMut& entry) {
  auto* state = entry.state().as<UniswapV3ProtocolState>();
  if (state == nullptr) kvq::panic("protocols should always exist in shared state if they exist in the simulator");
  return state->state_mut();
}

// The buffer `kept` holds, taken out and left empty, or a new one where there is none.
// Swapped out rather than moved, so that no emptied vector is left to destroy.
template <class Buffer>
Buffer take_kept(Buffer* kept) {
  Buffer taken;
  if (kept != nullptr) taken.swap(*kept);
  return taken;
}

}  // namespace

PoolWriter::PoolWriter(revertible::ProtocolStateMut state, VarianceMemo* variance_memo,
                       const std::shared_ptr<UndoBuffer>* kept)
    : mut_(std::move(state)),
      state_(&state_of(mut_)),
      kept_(kept),
      pending_(take_kept(kept != nullptr ? &(*kept)->records : nullptr)),
      pending_views_(take_kept(kept != nullptr ? &(*kept)->view_writes : nullptr)),
      view_(*state_, Recorder{&pending_, &pending_views_}),
      variance_memo_(variance_memo) {
  // Enough for a swap crossing several ticks without growing; a kept buffer has room
  // already once a request has used it.
  if (pending_.capacity() < kExpectedChanges) pending_.reserve(kExpectedChanges);
}

void PoolWriter::record_pending() {
  globals_recorded_ = false;
  // Made where the log keeps it, so that the buffers move once.
  const auto changes = [&] {
    return UniswapV3StateChanges(pending_, pending_views_, kept_ != nullptr ? *kept_ : nullptr);
  };
  mut_.record(revertible::MadeInPlace<UniswapV3StateChanges, decltype(changes)>{changes});
}

PoolWriter::~PoolWriter() {
  // Records are left only when an exception ended the request early. Another exception
  // cannot leave a destructor. A log refusing the records has been poisoned by it (they
  // are made under its lock, room included), so the request's undo cannot complete:
  // the run that made this request stops there, its state not known to be whole
  // (engine::execute_transaction), and nothing is left to undo with.
  try {
    commit();
  } catch (...) {
    return;
  }
  if (kept_ == nullptr) return;
  if (pending_.capacity() != 0 && (*kept_)->records.capacity() == 0) (*kept_)->records.swap(pending_);
  if (pending_views_.capacity() != 0 && (*kept_)->view_writes.capacity() == 0)
    (*kept_)->view_writes.swap(pending_views_);
}

const Tick* PoolWriter::find_tick(std::int32_t tick) const {
  auto it = state_->ticks.map.find(tick);
  return it == state_->ticks.map.end() ? nullptr : &it->second;
}

PoolWriter::Lent<Position> PoolWriter::find_position(const core::EthAddr& owner, const TickRange& range) const {
  PositionsByRange* ranges = state_->positions.map.find(owner);
  Position* position = ranges == nullptr ? nullptr : ranges->find(range);
  return position != nullptr ? Lent<Position>(*position) : Lent<Position>();
}

PoolWriter::Lent<PositionMetrics> PoolWriter::find_record(const core::EthAddr& owner, const TickRange& range) const {
  PositionMetricsByRange* ranges = state_->metrics_collector.positions.find(owner);
  PositionMetrics* record = ranges == nullptr ? nullptr : ranges->find(range);
  return record != nullptr ? Lent<PositionMetrics>(*record) : Lent<PositionMetrics>();
}

const PositionMetrics* PoolWriter::record_at(std::size_t owner_at, std::size_t range_at) const {
  const auto& owners = state_->metrics_collector.positions;
  if (owner_at >= owners.size()) return nullptr;
  const PositionMetricsByRange& ranges = owners.begin()[static_cast<std::ptrdiff_t>(owner_at)].second;
  if (range_at >= ranges.size()) return nullptr;
  return &ranges.begin()[static_cast<std::ptrdiff_t>(range_at)].second;
}

void PoolWriter::set_liquidity(u128 value) { view_.set_field<&S::liquidity>(value); }

void PoolWriter::record_globals_now() {
  globals_recorded_ = true;
  // Copied once, straight into the record.
  const auto now = [&] {
    return SwapGlobals{state_->slot0, state_->liquidity, state_->fee_growth_global_x128, state_->protocol_fees};
  };
  pending_.emplace_back(std::in_place_type<SwapGlobalsWrite>, revertible::MadeInPlace<SwapGlobals, decltype(now)>{now});
}

void PoolWriter::set_observation_cursor(std::uint16_t index, std::uint16_t cardinality) {
  auto slot0 = view_.field<&S::slot0>();
  slot0.set_field<&Slot0::observation_index>(index);
  slot0.set_field<&Slot0::observation_cardinality>(cardinality);
}

void PoolWriter::put_tick(std::int32_t tick, const Tick& value) {
  const auto found = state_->ticks.map.find(tick);
  if (found == state_->ticks.map.end()) {
    view_.field<&S::ticks>().field<&TicksMap::map>().insert(tick, value);
    return;
  }
  // Recorded before the write, so that a write without its record cannot happen.
  pending_.emplace_back(TickWrite{tick, found->second});
  found->second = value;
}

void PoolWriter::remove_tick(std::int32_t tick) { view_.field<&S::ticks>().field<&TicksMap::map>().remove(tick); }

PoolWriter::Lent<Position> PoolWriter::put_position(const core::EthAddr& owner, const TickRange& range,
                                                    const Position& value) {
  if (const Lent<Position> stored = find_position(owner, range)) {
    replace_position(owner, range, stored, value);
    return stored;
  }
  auto owners = view_.field<&S::positions>().field<&Positions::map>();
  if (owners.find(owner) == nullptr) owners.insert(owner, PositionsByRange{});
  owners.entry(owner).insert(range, value);
  return find_position(owner, range);
}

void PoolWriter::replace_position(const core::EthAddr& owner, const TickRange& range, Lent<Position> stored,
                                  const Position& value) {
  change_position(owner, range, stored) = value;
}

void PoolWriter::set_record_accounts(const core::EthAddr& owner, const TickRange& range, Lent<PositionMetrics> record,
                                     const RecordAccounts& value) {
  KVQ_EXPECTS(record);  // read below before change_record_accounts checks it
  if (record->fees_owed == value.fees_owed &&
      record->fee_growth_inside_last_x128 == value.fee_growth_inside_last_x128 &&
      record->tokens_owed == value.tokens_owed && record->liquidity == value.liquidity &&
      record->abs_pl_num == value.abs_pl_num)
    return;
  PositionMetrics& target = change_record_accounts(owner, range, record);
  target.fees_owed = value.fees_owed;
  target.fee_growth_inside_last_x128 = value.fee_growth_inside_last_x128;
  target.tokens_owed = value.tokens_owed;
  target.liquidity = value.liquidity;
  target.abs_pl_num = value.abs_pl_num;
}

sim::Result<void> PoolWriter::flip_tick(I24 tick, I24 spacing) {
  auto flipped = uniswap_v3::flip_tick(view_.field<&S::tick_bitmap>().field<&TickBitmap::map>(), tick, spacing);
  if (!flipped)
    return std::unexpected(sim::ErrorReport::msg(flipped.error().message()).context(off_spacing_words(tick, spacing)));
  return {};
}

std::pair<std::int64_t, U160> PoolWriter::observe_moved(std::uint32_t time, I24 tick, std::uint16_t index,
                                                        u128 liquidity) {
  const Cumulatives now = uniswap_v3::observe_now(view_.field<&S::observations>().field<&ObservationArray::map>(), time,
                                                  tick, index, liquidity);
  return {now.tick_cumulative, now.seconds_per_liquidity_cumulative_x128};
}

std::pair<std::uint16_t, std::uint16_t> PoolWriter::write_new_observation(std::uint16_t index, std::uint32_t time,
                                                                          I24 tick, u128 liquidity,
                                                                          std::uint16_t cardinality,
                                                                          std::uint16_t cardinality_next) {
  const OracleCursor cursor =
      uniswap_v3::write_observation(view_.field<&S::observations>().field<&ObservationArray::map>(),
                                    OracleCursor{index, cardinality}, time, tick, liquidity, cardinality_next);
  return {cursor.index, cursor.cardinality};
}

}  // namespace kvq::uniswap_v3
