#include <gtest/gtest.h>

#include <new>
#include <string>

#include "core/alloc_counter.hpp"
#include "kvq/uniswap_v3/state/pool_state_change.hpp"
#include "revertible/panic_text.hpp"
#include "uniswap_v3/pool_state_fixture.hpp"

#include "kvq/revertible/empty_state.hpp"
#include "kvq/uniswap_v3/state/oracle.hpp"
#include "kvq/uniswap_v3/state/tick_bitmap.hpp"

namespace kvq::uniswap_v3 {
namespace {

using namespace testing;
using S = UniswapV3State;
using wideint::I24;
using wideint::U256;

auto words(const PoolStateView& pool) { return pool.field<&S::tick_bitmap>().field<&TickBitmap::map>(); }
auto ticks(const PoolStateView& pool) { return pool.field<&S::ticks>().field<&TicksMap::map>(); }
auto slots(const PoolStateView& pool) { return pool.field<&S::observations>().field<&ObservationArray::map>(); }
auto collector(const PoolStateView& pool) { return pool.field<&S::metrics_collector>(); }

// What a mint that creates a word, two ticks and a new owner's position writes, the
// collector's bookkeeping included; it then fails, and the undo must give back the
// exact bytes of the state before it.
void mint_like(const PoolStateView& pool, const core::EthAddr& owner) {
  pool.field<&S::slot0>().set_field<&Slot0::unlocked>(false);
  ASSERT_TRUE(flip_tick(words(pool), I24(-18000), I24(60)));
  ASSERT_TRUE(flip_tick(words(pool), I24(600), I24(60)));
  ticks(pool).insert(-18000, Tick{.liquidity_gross = 9, .liquidity_net = 9, .initialized = true});
  ticks(pool).insert(600, Tick{.liquidity_gross = 9, .liquidity_net = -9, .initialized = true});
  ticks(pool).entry(60).set_field<&Tick::liquidity_gross>(14);
  auto positions = pool.field<&S::positions>().field<&Positions::map>();
  positions.insert(owner, PositionsByRange{});
  positions.entry(owner).insert(range(-18000, 600), Position{});
  positions.entry(owner).entry(range(-18000, 600)).set_field<&Position::liquidity>(9);
  positions.entry(address(1)).entry(range(-120, 60)).set_field<&Position::tokens_owed>({3, 4});
  const Slot0 slot0 = pool->slot0;
  const OracleCursor cursor = write_observation(slots(pool), {slot0.observation_index, slot0.observation_cardinality},
                                                1000, slot0.tick, pool->liquidity, 3);
  pool.field<&S::slot0>().set_field<&Slot0::observation_index>(cursor.index);
  pool.field<&S::slot0>().set_field<&Slot0::observation_cardinality>(cursor.cardinality);
  observe_now(slots(pool), 1001, slot0.tick, 1, pool->liquidity);
  pool.set_field<&S::liquidity>(14);
  pool.set_field<&S::fee_growth_global_x128>({U256(1), U256(2)});
  pool.set_field<&S::protocol_fees>({5, 6});

  auto c = collector(pool);
  c.field<&UniswapV3MetricsCollector::ticks_liquidity_net>().insert(I24(-18000), 9);
  c.field<&UniswapV3MetricsCollector::ticks_liquidity_net>().entry(I24(60)).set(-14);
  c.set_field<&UniswapV3MetricsCollector::last_liquidity>(14);
  c.field<&UniswapV3MetricsCollector::lvr>().set_field<&ProtocolLvr::volatility>(0.5);
  auto metrics = c.field<&UniswapV3MetricsCollector::positions>();
  metrics.insert(owner, PositionMetricsByRange{});
  metrics.entry(owner).insert(range(-18000, 600), PositionMetrics{});
  auto open = metrics.entry(address(1)).entry(range(-120, 60)).field<&PositionMetrics::il_open_positions>();
  open.push({2.0, 9});
  open.remove(0);
  open.at(0).set_field<&ImpermanentLossOpenPosition::liquidity>(1);
  // Values on the heap, whose records a move would empty: a refused one must come back
  // whole to the view that wrote, to undo its write.
  auto record = metrics.entry(address(1)).entry(range(-120, 60));
  record.set_field<&PositionMetrics::il_open_positions>({{4.0, 5}, {4.5, 6}});
  record.set_field<&PositionMetrics::label>(core::ArcStr("relabelled"));
  auto labels = c.field<&UniswapV3MetricsCollector::labeled_positions>();
  labels.insert(owner, RangesByLabel{{core::ArcStr("new"), range(-18000, 600)}});
  labels.entry(address(1)).entry(core::ArcStr("my-lp")).set_field<&TickRange::upper>(I24(120));
}

TEST(PoolStateChange, UndoingAFailedRequestRestoresTheExactState) {
  const UniswapV3State before = busy_state();
  PoolInStates pool(before);
  mint_like(pool.view(), address(2));
  ASSERT_NE(pool.state(), before);
  EXPECT_EQ(pool.state().tick_bitmap.map.size(), 3u);  // word -2 created; words 0 and -1 existed
  pool.revert();
  EXPECT_EQ(pool.state(), before);
  EXPECT_EQ(json_of(pool.state()), json_of(before));
  EXPECT_EQ(msgpack_of(pool.state()), msgpack_of(before));
}

// A write through the pool's view is recorded or not made: memory runs out at each
// allocation of the mint in turn until it completes, and undoing what the log holds
// gives back the exact state. A log that refused a record stops the run once undone.
TEST(PoolStateChange, AWriteWhoseRecordingFailsIsNotMade) {
  const UniswapV3State before = busy_state();
  for (std::size_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    PoolInStates pool(before);
    bool failed = false;
    {
      const kvq::test::FailingAllocation failing(nth);
      try {
        mint_like(pool.view(), address(2));
      } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch): what it left is checked below
      }
      failed = failing.failed();
    }
    if (!failed) break;
    const std::string stopped = kvq::testing::panic_text([&] { pool.revert(); });
    EXPECT_TRUE(stopped == "<no panic>" || stopped == "called `Result::unwrap()` on an `Err` value") << stopped;
    EXPECT_EQ(json_of(pool.state()), json_of(before));
  }
}

// A removed tick comes back with every field, in its place among the others.
TEST(PoolStateChange, UndoPutsBackARemovedTickAndReplacedRecords) {
  const UniswapV3State before = busy_state();
  PoolInStates pool(before);
  const PoolStateView view = pool.view();
  EXPECT_TRUE(ticks(view).remove(-120));
  view.field<&S::slot0>().set(Slot0{});
  view.field<&S::positions>().set(Positions{});
  view.set(fresh_state());
  EXPECT_EQ(pool.state(), fresh_state());
  pool.revert();
  EXPECT_EQ(json_of(pool.state()), json_of(before));
}

TEST(PoolStateChange, RecordsOfAnotherTypeStopTheRun) {
  UniswapV3ProtocolState state(fresh_state());
  EXPECT_EQ(kvq::testing::panic_text([&] { state.revert(revertible::AnyChange(revertible::EmptyStateChange{})); }),
            "internal error: entered unreachable code: failed to revert, expected change of type "
            "uniswap_v3_native::protocol::UniswapV3StateChange, this should be unreachable, there is a big problem "
            "somewhere");
}

TEST(PoolStateChange, AViewOfAnotherKindOfStateStopsTheRun) {
  PoolInStates pool(fresh_state());
  const core::IdentifierOrAddr other_id = *core::IdentifierOrAddr::from_str("other");
  pool.states.insert_or_assign(other_id, std::make_unique<revertible::EmptyState>());
  auto other = revertible::protocol_state_mut(pool.states_view, other_id);
  EXPECT_EQ(kvq::testing::panic_text([&] { pool_state_view(other); }),
            "protocols should always exist in shared state if they exist in the simulator");
}

}  // namespace
}  // namespace kvq::uniswap_v3
