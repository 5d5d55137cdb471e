// The writer's writes in place take back an entry it lent and record the value it holds
// under the entry's key or places; an entry that is not the one they name would be
// written while another is restored on undo, so checked builds stop the run there.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kvq/base/expects.hpp"
#include "kvq/uniswap_v3/state/pool_writer.hpp"

#include "revertible/panic_text.hpp"
#include "uniswap_v3/pool_harness.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I24;
using wideint::U160;
using wideint::U256;

// One case of the table: `write` runs against a fresh pool in which the wallet already holds both
// positions, and `names_its_entry` decides which of the two outcomes the loop expects.
struct MisnamedWrite {
  std::string name;
  std::function<void(PoolWriter&, const core::EthAddr&)> write;
  bool names_its_entry;  // the write and its entry agree: no stop
};

TEST(PoolWriter, AWriteInPlaceOfAnEntryItDoesNotNameStopsTheRunInCheckedBuilds) {
  // Without the checks the mismatched writes would go ahead instead of stopping, leaving no panic
  // text to compare.
  if (!kPreconditionsChecked) GTEST_SKIP() << "preconditions are compiled out in this build";
  const TickRange inner{I24(-60), I24(60)};
  const TickRange outer{I24(-120), I24(120)};
  // The records' places: the owner first among the owners, `inner` first among its ranges.
  const auto lvr = [](std::size_t owner_at, std::size_t range_at, const TickRange& range) {
    // Captured by copy because the returned closure outlives the call to `lvr` and its parameters;
    // the table's other closures can hold references, as `inner` and `outer` live until the test
    // ends.
    return [=](PoolWriter& w, const core::EthAddr& lp) {
      w.set_record_lvr(owner_at, range_at, w.find_record(lp, range), PositionLvr{});
    };
  };
  const std::vector<MisnamedWrite> cases{
      {"a position and its own key",
       [&](PoolWriter& w, const core::EthAddr& lp) { w.change_position(lp, inner, w.find_position(lp, inner)); }, true},
      {"a position under another range's key",
       [&](PoolWriter& w, const core::EthAddr& lp) { w.change_position(lp, inner, w.find_position(lp, outer)); },
       false},
      {"a position of none",
       [&](PoolWriter& w, const core::EthAddr& lp) { w.change_position(lp, inner, PoolWriter::Lent<Position>()); },
       false},
      {"a record and its own key",
       [&](PoolWriter& w, const core::EthAddr& lp) { w.change_record_accounts(lp, inner, w.find_record(lp, inner)); },
       true},
      {"a record's figures set on a record of none",
       [&](PoolWriter& w, const core::EthAddr& lp) {
         // A default-constructed `Lent` holds no entry, so there is nothing that could agree with
         // the key given.
         w.set_record_accounts(lp, inner, PoolWriter::Lent<PositionMetrics>(), RecordAccounts{});
       },
       false},
      {"a record under another range's key",
       [&](PoolWriter& w, const core::EthAddr& lp) { w.change_record_accounts(lp, inner, w.find_record(lp, outer)); },
       false},
      {"a position and record under their own key",
       [&](PoolWriter& w, const core::EthAddr& lp) {
         // The last argument is a token index; 1 must pass here, while 2 stops the run in the
         // third-token case below.
         w.change_position_and_record(lp, inner, w.find_position(lp, inner), w.find_record(lp, inner), 1);
       },
       true},
      {"a position and another range's record",
       [&](PoolWriter& w, const core::EthAddr& lp) {
         w.change_position_and_record(lp, inner, w.find_position(lp, inner), w.find_record(lp, outer), 0);
       },
       false},
      {"another range's position and the record",
       [&](PoolWriter& w, const core::EthAddr& lp) {
         w.change_position_and_record(lp, inner, w.find_position(lp, outer), w.find_record(lp, inner), 0);
       },
       false},
      {"a third token",
       [&](PoolWriter& w, const core::EthAddr& lp) {
         // Both entries match the key here, so the stop has to come from the index 2.
         w.change_position_and_record(lp, inner, w.find_position(lp, inner), w.find_record(lp, inner), 2);
       },
       false},
      {"a record's LVR at its places", lvr(0, 0, inner), true},
      {"a record's LVR at another record's places", lvr(0, 1, inner), false},
      {"a record's LVR past the owner's records", lvr(0, 2, outer), false},
      {"a record's LVR past the owners", lvr(1, 0, inner), false},
  };
  for (const MisnamedWrite& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh pool per case keeps one write from affecting the next. A price of 2^96 is a ratio of
    // 1, or tick 0, inside both ranges, and the spacing of 60 divides all four bounds.
    testing::PoolHarness pool(testing::empty_pool(*U160::try_from(U256::pow2(96)), I24(60), 3000));
    const core::EthAddr lp = pool.add_wallet("lp", 1'000'000'000'000, 1'000'000'000'000);
    // The LVR cases depend on this order: minting `inner` first puts its record at place 0 and
    // `outer` at 1, so range place 2 is one past the end and owner place 1 is past the sole owner.
    for (const TickRange& range : {inner, outer})
      ASSERT_TRUE(pool.run(testing::raw_mint(range.lower.value(), range.upper.value(), 1'000'000), lp));
    const std::string text = kvq::testing::panic_text([&] {
      pool.with_context(
          1,
          [&](const sim::ClockReading&, sim::SharedStateCtx& ctx) -> sim::Result<void> {
            PoolWriter writer(ctx.protocol_state_mut(pool.pool().id()));
            c.write(writer, lp);
            return {};
          },
          true);
    });
    // A mismatch is checked by the prefix alone, so the wording of the individual preconditions
    // can change without breaking the test.
    if (c.names_its_entry)
      EXPECT_EQ(text, "<no panic>");
    else
      EXPECT_TRUE(text.starts_with("precondition failed: ")) << text;
  }
}

}  // namespace
}  // namespace kvq::uniswap_v3
