/*
 * Exercises the ring of price observations: initialising it, writing to it, moving its newest slot
 * to the present and answering queries about the past. The writing tests go through a view that
 * records each change in a log, so they can check both the new slots and that reverting the log
 * restores the old ones. The queries about the past run on a plain ring read from a fixture table
 * and are compared with the table's answers. Broken rings must stop the run with a given panic
 * text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kvq/uniswap_v3/state/oracle.hpp"
#include "revertible/panic_text.hpp"

#include "kvq/revertible/revertible_log.hpp"
#include "kvq/revertible/views.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/wideint/division.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I24;
using wideint::U160;
using wideint::U256;
using Slots = revertible::InsertionMap<std::uint16_t, Observation>;
using SlotsLog = revertible::RevertibleLog<revertible::change_t<Slots>>;

constexpr std::uint32_t kT = 1'700'000'000;

// The seconds-per-liquidity growth the tests expect: seconds * 2^128 / liquidity, rounded down.
// Liquidity must not be zero; with seconds below 2^32 the quotient always fits 160 bits.
U160 spl(std::uint64_t seconds, wideint::u128 liquidity) {
  return *U160::try_from((U256(seconds) << 128) / U256::from_u128(liquidity));
}

// Slots together with the log of their changes. Writes must go through view() to be revertible; a
// test that seeds `slots` directly leaves that entry out of the log, so it survives the revert.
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
  // The one entry is the initialisation; the write in the same block recorded nothing.
  EXPECT_EQ(ring.log.size(), 1u);
}

// A cursor is the newest slot's index and the ring's cardinality. The larger cardinality is taken
// up only when the index is the last slot: {0, 1} with next 4 moves to (0 + 1) % 4 = 1, while {0,
// 2} with next 4 keeps cardinality 2 until slot 1 has been written.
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
    // Reverting must cover both kinds of write: a slot that was newly filled disappears, and one
    // that was overwritten gets its old observation back.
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
  // The stop comes before any slot is touched, so no half-done write is left behind.
  EXPECT_TRUE(ring.slots.empty());
}

TEST(Oracle, TransformWrapsItsSums) {
  // The start is 10 above the lowest tick sum, -2^55, so one second at tick -11 steps one below it
  // and comes out at 2^55 - 1. In the last case, 0x10 - 0xFFFFFFF0 is 0x20 seconds modulo 2^32.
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

// A slot never written counts as an all-zero observation at time 0, so at time 10 the sums cover
// 10 seconds: -2 * 10 = -20. Two changes are logged for the one slot, and undoing both leaves the
// ring empty rather than holding a zeroed slot.
TEST(Oracle, ObserveNowMaterialisesAMissingSlot) {
  Ring ring;
  const Cumulatives now = observe_now(ring.view(), 10, I24(-2), 0, 0);
  EXPECT_EQ(now, (Cumulatives{-20, spl(10, 1)}));
  EXPECT_EQ(*ring.slots.find(0), (Observation{10, -20, spl(10, 1), true}));
  EXPECT_EQ(ring.log.size(), 2u);
  std::move(ring.log).revert(ring.slots);
  EXPECT_TRUE(ring.slots.empty());
}

// The KVQ_FIXTURES environment variable must name the fixture root before these tests run.
serial::Value read_fixture(const std::string& name) {
  std::ifstream in(std::string(std::getenv("KVQ_FIXTURES")) + "/uniswap_v3/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return *serial::read_json(text.str());
}

std::int64_t signed_of(const serial::Value& v) { return static_cast<std::int64_t>(v.as_negint()); }
std::uint32_t u32_of(const serial::Value& v) { return static_cast<std::uint32_t>(v.as_uint()); }
std::uint16_t u16_of(const serial::Value& v) { return static_cast<std::uint16_t>(v.as_uint()); }
// Values of up to 160 bits are stored as text, since they outgrow a 64-bit integer.
U160 u160_of(const serial::Value& v) { return *U160::try_from(*U256::from_string(v.as_text())); }

// A ring as oracle_observations_table.json (written by gen_oracle_observations.py) gives
// it: slots by position, null for one never written.
ObservationArray ring_of(const serial::Value& slots) {
  ObservationArray ring;
  for (std::size_t i = 0; i < slots.items().size(); ++i) {
    const serial::Value& s = slots.items()[i];
    if (s.is_null()) continue;
    ring.map.insert_or_assign(static_cast<std::uint16_t>(i),
                              Observation{u32_of(s.items()[0]), signed_of(s.items()[1]), u160_of(s.items()[2]), true});
  }
  return ring;
}

// Each query is a list: the seconds to look back, then either the text OLD for a time before the
// oldest observation, or the tick sum and the seconds-per-liquidity sum.
TEST(Oracle, ObserveSingleAnswersThePastAsTheReferenceDoes) {
  const serial::Value doc = read_fixture("oracle_observations_table.json");
  std::size_t checked = 0;
  for (const serial::Value& c : doc.find("rings")->items()) {
    const ObservationArray ring = ring_of(*c.find("slots"));
    for (const serial::Value& q : c.find("queries")->items()) {
      const std::uint32_t seconds_ago = u32_of(q.items()[0]);
      const auto got = observe_single(
          ring, u32_of(*c.find("time")), seconds_ago, I24(static_cast<std::int32_t>(signed_of(*c.find("tick")))),
          u16_of(*c.find("index")), c.find("liquidity")->as_uint(), u16_of(*c.find("cardinality")));
      const std::string where = std::string(c.find("name")->as_text()) + ", " + std::to_string(seconds_ago) + "s ago";
      ++checked;
      if (q.items()[1].as_text() == "OLD") {
        // An unexpected answer is turned into text, so the check fails with a message instead of
        // reading an error that is not there.
        EXPECT_EQ(got.has_value() ? "an answer" : got.error().message(), "OLD") << where;
      } else if (!got.has_value()) {
        ADD_FAILURE() << where << ": " << got.error();
      } else {
        EXPECT_EQ(got->tick_cumulative, signed_of(q.items()[1])) << where;
        EXPECT_EQ(got->seconds_per_liquidity_cumulative_x128, u160_of(q.items()[2])) << where;
      }
    }
  }
  // Guards against a table cut short, with which the loops would pass having compared little or
  // nothing.
  EXPECT_GT(checked, 400u);
}

// Stored rings the operations never produce: the run stops instead of dividing by zero
// or searching forever.
TEST(Oracle, ObserveSingleOnABrokenRingStopsTheRun) {
  // The target time is 30 - 15 = 15, earlier than the newest slot's 20, so the oldest slot is
  // needed. With cardinality 0 its index cannot be computed; with cardinality 2 it is (1 + 1) % 2
  // = 0.
  ObservationArray ring;
  ring.map.insert_or_assign(1, Observation{20, 0, U160(0), true});
  EXPECT_EQ(kvq::testing::panic_text([&] { (void)observe_single(ring, 30, 15, I24(0), 1, 1, 0); }),
            "attempt to calculate the remainder with a divisor of zero");
  // Slot 0, which should hold the oldest observation, was never written.
  EXPECT_EQ(kvq::testing::panic_text([&] { (void)observe_single(ring, 30, 15, I24(0), 1, 1, 2); }),
            "no two oracle observations surround the target time");
}

}  // namespace
}  // namespace kvq::uniswap_v3
