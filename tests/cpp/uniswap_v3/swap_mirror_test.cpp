// A swap's fee in the collector is the pool's own where the collector's mirror of the
// tick nets would replay the swap step for step, and the replay's over the mirror
// wherever the two part: the swap takes its shortcut only when both agree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kvq/uniswap_v3/collector/collector_math.hpp"
#include "kvq/uniswap_v3/collector/fees_calculator.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/state/pool_writer.hpp"

#include "uniswap_v3/pool_harness.hpp"
#include "uniswap_v3/pool_state_fixture.hpp"

namespace kvq::uniswap_v3 {
namespace {

using testing::PoolHarness;
using testing::raw_swap;
using wideint::I24;
using wideint::I256;
using wideint::U160;
using C = UniswapV3MetricsCollector;
using Nets = decltype(std::declval<PoolWriter&>().collector().field<&C::ticks_liquidity_net>());

struct MirrorCase {
  std::string name;
  std::function<void(const Nets&)> tamper;
  std::int32_t limit_tick;  // where the swap down stops
  bool parts;               // whether a replay over the changed mirror finds another fee
};

// Positions on (-600, 600), (-300, 300) and (-120, 120) at spacing 60: a swap down to -630
// crosses -120, -300 and -600 within one bitmap word, which ends at -15360; one down to
// -16000 goes on past that edge without liquidity.
TEST(SwapMirror, TheFeeIsTheReplaysWhereverTheMirrorParts) {
  const std::vector<MirrorCase> cases{
      {"the mirror agrees", [](const Nets&) {}, -630, false},
      {"a crossed tick missing", [](const Nets& nets) { nets.remove(I24(-300)); }, -630, true},
      {"a tick the pool lacks", [](const Nets& nets) { nets.insert(I24(-180), -300'000'000'000); }, -630, true},
      {"a different net", [](const Nets& nets) { nets.entry(I24(-120)).set(100'000'000'000); }, -630, true},
      {"a tick the pool lacks, past a word edge", [](const Nets& nets) { nets.insert(I24(-15420), -1'000'000'000); },
       -16000, true},
      {"a tick the pool lacks, past where the swap stops", [](const Nets& nets) { nets.insert(I24(-900), 7); }, -630,
       false},
      {"a tick the pool lacks, beyond the word the swap ends in",
       [](const Nets& nets) { nets.insert(I24(-31000), -1'000'000'000); }, -16000, false},
  };
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    PoolHarness pool(testing::empty_pool(testing::q96(), I24(60), 3000));
    const core::EthAddr lp = pool.add_wallet("lp", 1'000'000'000'000'000, 1'000'000'000'000'000);
    for (const std::int32_t edge : {600, 300, 120})
      ASSERT_TRUE(pool.run(testing::raw_mint(-edge, edge, 100'000'000'000 * static_cast<wideint::u128>(edge)), lp));
    const I256 amount = I256::from_i128(1'000'000'000'000'000);
    const U160 limit = *get_sqrt_ratio_at_tick(I24(c.limit_tick));
    const auto own = compute_swap_fees(pool.state().metrics_collector, true, amount, limit);
    ASSERT_TRUE(own);

    ASSERT_TRUE(pool.with_context(1, [&](const sim::ClockReading&, sim::SharedStateCtx& ctx) -> sim::Result<void> {
      PoolWriter writer(ctx.protocol_state_mut(pool.pool().id()));
      c.tamper(writer.collector().field<&C::ticks_liquidity_net>());
      return {};
    }));
    const auto replayed = compute_swap_fees(pool.state().metrics_collector, true, amount, limit);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(*replayed != *own, c.parts);

    const double before = pool.state().metrics_collector.total_fee.first;
    const auto swapped = pool.run(raw_swap(true, amount, limit), lp);
    ASSERT_TRUE(swapped) << swapped.error().to_string();
    EXPECT_EQ(pool.state().metrics_collector.total_fee.first, before + limbs_to_f64(*replayed) * 1e-6);
  }
}

}  // namespace
}  // namespace kvq::uniswap_v3
