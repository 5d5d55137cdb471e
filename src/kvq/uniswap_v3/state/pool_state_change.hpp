#pragma once
// The pool state's change records, and the recorded view through which the pool's
// operations write it.
//
//   auto entry = ctx.protocol_state_mut(pool_id);
//   auto pool = pool_state_view(entry);
//   pool.field<&UniswapV3State::slot0>().set_field<&Slot0::unlocked>(false);
//
// Each write records the value it replaced; a failed request is undone newest first.
#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "kvq/revertible/protocol_state.hpp"
#include "kvq/revertible/protocol_state_codec.hpp"
#include "kvq/revertible/protocol_states.hpp"
#include "kvq/revertible/views.hpp"
#include "kvq/uniswap_v3/state/pool_protocol_state.hpp"
#include "kvq/uniswap_v3/state/pool_state.hpp"

namespace kvq::uniswap_v3 {

// One change to a pool state, holding the value before the change.
struct UniswapV3StateChange {
  static constexpr std::string_view kTypeName = "uniswap_v3_native::protocol::UniswapV3StateChange";
  revertible::change_t<UniswapV3State> change;
};

// The writes a swap repeats for every tick it crosses and every position it refreshes,
// each undone by a record of its own: the replaced values kept flat, without the
// nesting of a field-by-field record or a heap copy of the value. Each names the entry
// it wrote, which exists again when the record is undone (the later writes are undone
// first).
struct TickWrite {  // a tick's record replaced whole
  std::int32_t tick = 0;
  Tick old;
};
struct PositionWrite {  // a position replaced whole
  core::EthAddr owner;
  TickRange range;
  Position old;
};
// The figures of a position's accounting record that a position change updates.
struct RecordAccounts {
  Pair<wideint::u128> fees_owed{};
  Pair<wideint::U256> fee_growth_inside_last_x128{};
  Pair<wideint::u128> tokens_owed{};
  wideint::u128 liquidity = 0;
  double abs_pl_num = 0.0;
};
struct RecordAccountsWrite {  // those figures replaced together
  core::EthAddr owner;
  TickRange range;
  RecordAccounts old;
};
// A position and its owner's record refreshed together, where the record held the
// position's checkpoint and tokens owed: the figures a refresh changes for one token,
// put back into both (the liquidity it leaves as it is), and the record's fees owed in
// that token. A swap moves its input token's fee growth only, so most refreshes need
// one such record, not both tokens' figures.
struct PositionAndRecordWrite {
  core::EthAddr owner;
  TickRange range;
  std::uint8_t token = 0;  // 0 or 1
  wideint::U256 old_fee_growth_inside_last_x128{};
  wideint::u128 old_tokens_owed = 0;
  wideint::u128 old_fees_owed = 0;
};

// What a swap leaves in the pool's globals.
struct SwapGlobals {
  Slot0 slot0;
  wideint::u128 liquidity = 0;
  Pair<wideint::U256> fee_growth_global_x128{};
  Pair<wideint::u128> protocol_fees{};
};
struct SwapGlobalsWrite {  // those globals replaced together
  SwapGlobals old;
};
// What a swap leaves in the metrics collector: its volume and fee totals, its mirror of
// the pool's tick, in-range liquidity and price, and the pool-wide LVR state.
struct SwapMetrics {
  Pair<double> total_volume{};
  Pair<double> total_fee{};
  wideint::I24 last_tick{};
  wideint::u128 last_liquidity = 0;
  wideint::U160 last_sqrt_price_x96{};
  ProtocolLvr lvr{};
};
struct SwapMetricsWrite {  // those figures replaced together
  SwapMetrics old;
};
// A record's loss and active liquidity replaced (an update leaves its last delta as it
// is). Named by its places, which it holds again when the write is undone: the later
// writes are undone first, and the maps put an entry they removed back in its place.
struct RecordLvrWrite {
  std::size_t owner_at = 0;  // the owner's place among the collector's owners
  std::size_t range_at = 0;  // the record's place among the owner's records
  double old_active_liquidity = 0.0;
  double old_lvr = 0.0;
};

// Marks where a write through the state's views fell among a request's records; its
// record is kept apart, in the request's `view_writes`, in the same order.
struct ViewWrite {};

// One undo record of a pool request: a write through the state's views, or one of the
// writes above. Plain values only, so that a request's records are dropped at once
// rather than one by one; the views' records, which may own heap values, are kept apart.
using PoolUndo = std::variant<ViewWrite, TickWrite, PositionWrite, RecordAccountsWrite, PositionAndRecordWrite,
                              RecordLvrWrite, SwapGlobalsWrite, SwapMetricsWrite>;
static_assert(std::is_trivially_destructible_v<PoolUndo>);

// Where a pool keeps the buffers its requests gather undo records in, between one
// request's record and the next request, so that a request allocates none. Each is
// empty while a request holds it.
struct UndoBuffer {
  std::vector<PoolUndo> records;
  std::vector<revertible::change_t<UniswapV3State>> view_writes;
};

// A pool's own buffer; a copy of the pool starts with one of its own rather than share.
class KeptUndoBuffer {
 public:
  KeptUndoBuffer() = default;
  KeptUndoBuffer(const KeptUndoBuffer&) {}
  KeptUndoBuffer& operator=(const KeptUndoBuffer&) { return *this; }
  const std::shared_ptr<UndoBuffer>& get() const { return buffer_; }

 private:
  std::shared_ptr<UndoBuffer> buffer_ = std::make_shared<UndoBuffer>();
};

// Every change one pool request made to a pool state, oldest first, recorded as a single
// record when the request ends: one boxed record and one log entry per request instead
// of one per write. Undone newest first, like the same changes recorded one by one.
struct UniswapV3StateChanges {
  static constexpr std::string_view kTypeName = "uniswap_v3_native::protocol::UniswapV3StateChanges";

  // Takes the buffers' records, leaving them empty. Swapped rather than moved, here and
  // back home: a move leaves an emptied vector of view records behind, whose out-of-line
  // destruction every request would pay for.
  UniswapV3StateChanges(std::vector<PoolUndo>& records, std::vector<revertible::change_t<UniswapV3State>>& views,
                        std::shared_ptr<UndoBuffer> kept = {})
      : home(std::move(kept)) {
    changes.swap(records);
    view_writes.swap(views);
  }
  UniswapV3StateChanges(UniswapV3StateChanges&&) noexcept = default;
  UniswapV3StateChanges& operator=(UniswapV3StateChanges&&) noexcept = default;
  // Hands each buffer back emptied where `home` has none: the record ends as its log is
  // dropped or once it is undone, and what it held is never read again.
  ~UniswapV3StateChanges() {
    if (!home) return;
    if (home->records.capacity() == 0) {
      changes.clear();
      home->records.swap(changes);
    }
    if (home->view_writes.capacity() == 0) {
      view_writes.clear();
      home->view_writes.swap(view_writes);
    }
  }

  std::vector<PoolUndo> changes;
  // The records of the `ViewWrite`s among `changes`, in their order.
  std::vector<revertible::change_t<UniswapV3State>> view_writes;
  std::shared_ptr<UndoBuffer> home;  // none: the buffers are freed with the record
};

// The figures as `record` holds them, made where they are kept: an undo record built
// from one takes them straight from `record` into the request's buffer rather than
// through a copy made aside.
struct AccountsOf {
  const PositionMetrics& record;
  // Implicit, so that the undo record's figures are initialised by it in place.
  operator RecordAccounts() const {
    return {record.fees_owed, record.fee_growth_inside_last_x128, record.tokens_owed, record.liquidity,
            record.abs_pl_num};
  }
};

// Wraps each record of the state's change type for the protocol-state log. A plain
// pointer, so that the views of fields and entries copy nothing on the way down; the
// entry must outlive the views. A record the log refuses goes back to the view that
// wrote, whole, for it to undo its write. Out of line: moving a record of every field's
// kind costs each source that parses it a second and more, and no swap writes through it.
struct PoolStateRecorder {
  const revertible::ProtocolStateMut* entry;
  void operator()(revertible::change_t<UniswapV3State>&& change) const;
};
using PoolStateView = revertible::view_t<UniswapV3State, PoolStateRecorder>;

// The pool's own state in a request, every write recorded under the pool's id. The
// entry must hold a pool state (a state of another kind stops the run) and outlive the
// view.
PoolStateView pool_state_view(const revertible::ProtocolStateMut& entry);

}  // namespace kvq::uniswap_v3
