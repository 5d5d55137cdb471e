#include "kvq/uniswap_v3/oracle.hpp"

#include <gtest/gtest.h>

#include "revertible/panic_text.hpp"

#include "kvq/revertible/revertible_log.hpp"
#include "kvq/revertible/views.hpp"
#include "kvq/wideint/division.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I24;
using wideint::U160;
using wideint::U256;
using Slots = revertible::InsertionMap<std::uint16_t, Observation>;
using SlotsLog = revertible::RevertibleLog<revertible::change_t<Slots>>;

constexpr std::uint32_t kT = 1'700'000'000;

U160 spl(std::uint64_t seconds, wideint::u128 liquidity) {
  return *U160::try_from((U256(seconds) << 128) / U256::from_u128(liquidity));
}

struct Ring {
  Slots slots;
  SlotsLog log;
  auto view() { return revertible::view_of(slots, log.recorder()); }
};

TEST(Oracle, InitializeThenWriteInTheSameBlockChangesNothing) {
  Ring ring;
  EXPECT_EQ(initialize_observations(ring.view(), kT), (std::pair<std::uint16_t, std::uint16_t>{1, 1}));
  EXPECT_EQ(*ring.slots.find(0), (Observation{kT, 0, U160(0), true}));
  const Slots before = ring.slots;
  EXPECT_EQ(write_observation(ring.view(), {0, 1}, kT, I24(100), 5, 1), (OracleCursor{0, 1}));
  EXPECT_EQ(ring.slots, before);
  EXPECT_EQ(ring.log.size(), 1u);
}

TEST(Oracle, WritesMoveTheCursorAndGrowTheRing) {
  const struct {
    const char* name;
    OracleCursor cursor;
    std::uint16_t next;
    OracleCursor written;
  } cases[] = {
      {"one slot replaced", {0, 1}, 1, {0, 1}},
      {"two slots, fills slot 1", {0, 2}, 2, {1, 2}},
      {"two slots, wraps to slot 0", {1, 2}, 2, {0, 2}},
      {"grows to the next cardinality", {0, 1}, 4, {1, 4}},
      {"grows only at the ring's end", {0, 2}, 4, {1, 2}},
  };
  for (const auto& c : cases) {
    Ring ring;
    ring.slots.insert_or_assign(c.cursor.index, Observation{kT, 50, U160(7), true});
    const OracleCursor got = write_observation(ring.view(), c.cursor, kT + 12, I24(100), 0, c.next);
    EXPECT_EQ(got, c.written) << c.name;
    // Liquidity 0 divides by 1.
    EXPECT_EQ(*ring.slots.find(got.index),
              (Observation{kT + 12, 50 + 1200, *U160::try_from(U256(7) + spl(12, 1)), true}))
        << c.name;
    std::move(ring.log).revert(ring.slots);
    EXPECT_EQ(ring.slots.size(), 1u) << c.name;
    EXPECT_EQ(*ring.slots.find(c.cursor.index), (Observation{kT, 50, U160(7), true})) << c.name;
  }
}

// A stored ring with no slots cannot take a write: the run stops rather than dividing by zero.
TEST(Oracle, WriteToARingWithoutSlotsStopsTheRun) {
  Ring ring;
  EXPECT_EQ(kvq::testing::panic_text([&] { write_observation(ring.view(), {0, 0}, kT, I24(1), 1, 0); }),
            "attempt to calculate the remainder with a divisor of zero");
  EXPECT_TRUE(ring.slots.empty());
}

TEST(Oracle, TransformWrapsItsSums) {
  const Observation last{kT, -(std::int64_t{1} << 55) + 10, U160::max(), true};
  const Observation next = transform(last, kT + 1, I24(-11), 1'000'000);
  // Below -2^55 the tick sum wraps to a large positive value.
  EXPECT_EQ(next.tick_cumulative, (std::int64_t{1} << 55) - 1);
  // The seconds-per-liquidity sum wraps at 2^160.
  EXPECT_EQ(U256(next.seconds_per_liquidity_cumulative_x128), U256(spl(1, 1'000'000)) - U256(1));
  // Elapsed time wraps at 2^32.
  const Observation wrapped = transform(Observation{0xFFFFFFF0u, 0, U160(0), true}, 0x10, I24(1), 1);
  EXPECT_EQ(wrapped.tick_cumulative, 0x20);
}

TEST(Oracle, ObserveNowMovesTheNewestSlotForward) {
  Ring ring;
  ring.slots.insert_or_assign(0, Observation{kT, 0, U160(0), true});
  // Same block: the slot's sums, nothing recorded.
  EXPECT_EQ(observe_now(ring.view(), kT, I24(3), 0, 2), (Cumulatives{0, U160(0)}));
  EXPECT_TRUE(ring.log.empty());
  // A later block: the slot is stamped now, one change recorded, and a write in the
  // same block then adds nothing.
  const Cumulatives now = observe_now(ring.view(), kT + 4, I24(3), 0, 2);
  EXPECT_EQ(now, (Cumulatives{12, spl(4, 2)}));
  EXPECT_EQ(ring.log.size(), 1u);
  EXPECT_EQ(write_observation(ring.view(), {0, 1}, kT + 4, I24(3), 2, 1), (OracleCursor{0, 1}));
  std::move(ring.log).revert(ring.slots);
  EXPECT_EQ(*ring.slots.find(0), (Observation{kT, 0, U160(0), true}));
}

TEST(Oracle, ObserveNowMaterialisesAMissingSlot) {
  Ring ring;
  const Cumulatives now = observe_now(ring.view(), 10, I24(-2), 0, 0);
  EXPECT_EQ(now, (Cumulatives{-20, spl(10, 1)}));
  EXPECT_EQ(*ring.slots.find(0), (Observation{10, -20, spl(10, 1), true}));
  EXPECT_EQ(ring.log.size(), 2u);
  std::move(ring.log).revert(ring.slots);
  EXPECT_TRUE(ring.slots.empty());
}

}  // namespace
}  // namespace kvq::uniswap_v3
