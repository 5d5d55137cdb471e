#include "kvq/uniswap_v3/pool/pool_caches.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace kvq::uniswap_v3 {
namespace {

using std::chrono::seconds;

// A copy of a pool runs under another simulator's clock, which may come to stand where
// the original's stood with other block times: what the original summed and dated under
// its clock must not be taken there, while its hints carry over and its undo buffers are
// its own.
TEST(PoolCaches, ACopyStartsTheClockKeptSumsEmptyKeepsItsHintsAndOwnsItsBuffers) {
  sim::SimulationTime clock{0, std::nullopt, sim::SimulationBlockProvider{}};
  const ProtocolLvr start{10, 100.0, 100.0, 0.5, 0.25};
  PoolCaches caches;
  ProtocolLvr updated = start;
  update_ewma_volatility(updated, sim::ClockReading(clock, 11), 121.0, &caches.variance_memo.get().duration);
  integrated_variance(start, clock, 20, caches.variance_memo.get());
  caches.owner_place = 3;
  caches.holding_places = {2, 5};
  caches.observed_state_at = 4;
  caches.executed_state_at = 6;

  const auto expect_copied = [&caches](const PoolCaches& copy) {
    EXPECT_EQ(copy.variance_memo.get().time, nullptr);
    EXPECT_EQ(copy.variance_memo.get().steps, 0u);
    EXPECT_EQ(copy.variance_memo.get().duration.time, nullptr);
    EXPECT_EQ(copy.owner_place, 3u);
    EXPECT_EQ(copy.holding_places, (Pair<std::size_t>{2, 5}));
    EXPECT_EQ(copy.observed_state_at, 4u);
    EXPECT_EQ(copy.executed_state_at, 6u);
    EXPECT_NE(copy.undo_buffer.get(), caches.undo_buffer.get());
  };
  PoolCaches copy = caches;
  expect_copied(copy);
  // Assigned over caches that had taken sums of their own, the same.
  PoolCaches assigned;
  integrated_variance(start, clock, 30, assigned.variance_memo.get());
  assigned = caches;
  expect_copied(assigned);

  // The clock replaced where it stands, block 11 now 30 seconds long: the copy's next
  // update of the same state in block 11 dates the block afresh.
  clock = sim::SimulationTime{
      0, std::nullopt,
      sim::TessarulBlockProvider{{{10, sim::UtcTime{seconds{1'000}}}, {11, sim::UtcTime{seconds{1'030}}}}}};
  ProtocolLvr kept = updated;
  ProtocolLvr fresh = updated;
  const sim::ClockReading reading(clock, 11);
  EXPECT_EQ(update_ewma_volatility(kept, reading, 110.0, &copy.variance_memo.get().duration), 30);
  EXPECT_EQ(update_ewma_volatility(fresh, reading, 110.0), 30);
  EXPECT_TRUE(same_bits(kept, fresh));
}

}  // namespace
}  // namespace kvq::uniswap_v3
