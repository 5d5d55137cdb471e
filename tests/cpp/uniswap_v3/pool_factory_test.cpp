// The pool factory's pools: the custom recipe (liquidity, starting tick, fee),
// historical pools from a real pool's data, the assembled record, and the order in
// which an entry's pools (and a back-test's generators) come out.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kvq/uniswap_v3/factory/custom_pool.hpp"
#include "kvq/uniswap_v3/factory/historical_pool.hpp"
#include "kvq/uniswap_v3/factory/pool_creation.hpp"
#include "kvq/uniswap_v3/factory/pool_factory.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "uniswap_v3/pool_harness.hpp"
#include "uniswap_v3/pool_state_fixture.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I24;
using wideint::u128;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::symbol;
// The parse result is dereferenced without a check, so pass only text that is a valid identifier
// or address; anything else is undefined behaviour, not a test failure.
core::IdentifierOrAddr name(std::string_view text) { return *core::IdentifierOrAddr::from_str(text); }
// Takes "nan" as well as numbers: BuildFailuresInRecipeOrder relies on that to carry a NaN fee and
// a NaN balance into the recipe.
sim::Amount amount(std::string_view text) { return sim::Amount{*decimal::Decimal::from_str(text)}; }
// Index 19 is the last of the 20 address bytes. The others stay zero, so two of these addresses
// differ only by `last`.
core::EthAddr zero_address_ending(std::uint8_t last) {
  core::EthAddr::Bytes bytes{};
  bytes[19] = last;
  return core::EthAddr(bytes);
}

// The fee tier is a fraction here ("0.003" means 0.3 %), whereas the historical data below gives
// it in percent ("0.3"). The balance is in whole tokens of the side that `unit` names, before
// decimals are applied.
Pool<UniswapV3CustomState> custom(std::string_view pool, std::string_view fee_tier, std::string_view balance,
                                  BalanceUnit unit, std::string_view token0 = "WETH",
                                  std::string_view token1 = "USDC") {
  return {name(pool), {symbol(token0), symbol(token1), amount(fee_tier), {amount(balance), unit}}};
}

Pool<UniswapV3HistoricalState> historical(std::string_view pool, std::uint8_t last) {
  return {name(pool), {sim::ConfigEthAddr{zero_address_ending(last)}}};
}

const sim::UtcTime kStart{std::chrono::seconds(1'680'911'891)};

// In raw units the price is 2000 * 10^6 / 10^18 = 2e-9, whose square root is about 4.4721e-5. The
// balance of 1,000,000 token1 is 1e12 raw units, and 1e12 / 4.4721e-5 gives the liquidity of about
// 2.236e16. The logarithm of 2e-9 to base 1.0001 is about -200311.8, which rounds down to tick
// -200312.
TEST(CustomPool, WorkedExampleBuildsOneFullRangePositionAtTheTickBelowThePrice) {
  auto pool = build_custom_pool(custom("weth_usdc", "0.003", "1000000", BalanceUnit::Token1),
                                CustomPoolStart{{18, 6}, 2000.0, kStart, 17'000'000});
  ASSERT_TRUE(pool) << pool.error().to_string();
  const PoolParams& p = pool->params();
  const u128 liquidity = 22360679774997896;
  EXPECT_EQ(p.id.as_str(), "weth_usdc");
  EXPECT_EQ(p.token.first.as_str(), "WETH");
  EXPECT_EQ(p.token_decimals, (Pair<std::uint8_t>{18, 6}));
  EXPECT_EQ(p.fee, 3000u);
  EXPECT_EQ(p.tick_spacing, I24(1));
  // With spacing 1 there are 2 * 887272 + 1 = 1774545 usable ticks. The bound is 2^128 - 1 divided
  // by that count and rounded down, so another spacing changes it.
  EXPECT_EQ(wideint::U256::from_u128(p.max_liquidity_per_tick),
            *wideint::U256::from_string("191757530477355301479181766273477"));

  const UniswapV3State& s = p.initial_state;
  EXPECT_EQ(s.liquidity, liquidity);
  EXPECT_EQ(s.slot0.tick, I24(-200312));
  // The pool starts at the exact price of its tick, not at the 2000 that was asked for, so price
  // and tick agree from the first swap on.
  EXPECT_EQ(s.slot0.sqrt_price_x96, *get_sqrt_ratio_at_tick(I24(-200312)));
  EXPECT_EQ(s.slot0.observation_cardinality, 1);
  EXPECT_EQ(s.slot0.observation_cardinality_next, 1);
  EXPECT_TRUE(s.slot0.unlocked);
  ASSERT_EQ(s.ticks.map.size(), 2u);
  EXPECT_EQ(s.ticks.map.at(-887272),
            (Tick{.liquidity_gross = liquidity, .liquidity_net = 22360679774997896, .initialized = true}));
  EXPECT_EQ(s.ticks.map.at(887272),
            (Tick{.liquidity_gross = liquidity, .liquidity_net = -22360679774997896, .initialized = true}));
  // The liquidity sits in the two boundary ticks and in the pool's total, but no position record
  // is made for it, so it has no owner entry to look up.
  EXPECT_TRUE(s.positions.map.empty());
  EXPECT_EQ(s.tick_bitmap.map.size(), 2u);  // one word at each end of the range
  ASSERT_NE(s.observations.map.find(0), nullptr);
  EXPECT_EQ(*s.observations.map.find(0), (Observation{1'680'911'891, 0, {}, true}));
  EXPECT_EQ(s.metrics_collector.last_liquidity, liquidity);
  EXPECT_EQ(s.metrics_collector.lvr.last_block, 17'000'000u);
  EXPECT_EQ(s.metrics_collector.ticks_liquidity_net.size(), 2u);
}

// Token0 liquidity is the raw amount times the square root of the raw price, and token1 liquidity
// is the amount divided by it: at price 4 one unit gives 1 * 2 = 2 or 1 / 2 = 0.5, which rounds up
// to 1. The case 0.49999999999999994 must give 0, although adding 0.5 to it in double arithmetic
// and rounding down would give 1.
TEST(CustomPool, LiquidityOfEitherUnitRoundsHalfUp) {
  struct Case {
    double amount;
    BalanceUnit unit;
    double price;
    Pair<std::uint8_t> decimals;
    u128 expected;
  };
  // The double just below 2^127 is a whole number, so the conversion to u128 has to keep it
  // exactly.
  const double below_2_127 = std::nextafter(std::ldexp(1.0, 127), 0.0);
  for (const Case& c :
       {Case{1, BalanceUnit::Token0, 4, {0, 0}, 2}, Case{1, BalanceUnit::Token1, 4, {0, 0}, 1},
        Case{0, BalanceUnit::Token0, 2000, {18, 6}, 0}, Case{0.49999999999999994, BalanceUnit::Token0, 1, {0, 0}, 0},
        Case{1, BalanceUnit::Token0, 1, {1, 0}, 3},  // 10^0.5 = 3.16…
        Case{below_2_127, BalanceUnit::Token0, 1, {0, 0}, static_cast<u128>(below_2_127)}}) {
    auto l = full_range_liquidity(c.amount, c.unit, c.price, c.decimals);
    ASSERT_TRUE(l) << c.amount;
    EXPECT_EQ(*l, c.expected) << c.amount;
  }
}

// The inputs reach the refusal by different ways: a NaN amount, a negative product, the square
// root of a negative price (NaN), a product of exactly 2^128, one past the u128 range, and an
// infinite product.
TEST(CustomPool, UnrepresentableLiquidityIsRefused) {
  for (const auto& [amount, price] : std::vector<std::pair<double, double>>{
           {kNaN, 4}, {-1, 4}, {1, -4}, {std::ldexp(1.0, 128), 1}, {1, std::numeric_limits<double>::infinity()}})
    EXPECT_FALSE(full_range_liquidity(amount, BalanceUnit::Token0, price, {0, 0})) << amount << " at " << price;
}

// The largest amount an error offers is the pool's own bound: a little less builds, a
// little more is refused, in either unit and at prices on both sides of 1.
TEST(CustomPool, TheLargestAmountIsWhereTheBuildStartsRefusing) {
  // Both units are needed because the price multiplies the liquidity for one and divides it for
  // the other, so a mix-up of the two would show at one of the prices.
  for (const BalanceUnit unit : {BalanceUnit::Token0, BalanceUnit::Token1}) {
    for (const double price : {2000.0, 0.0005}) {
      const double largest = largest_full_range_amount(unit, price, {18, 6});
      for (const auto& [share, builds] : {std::pair{0.999, true}, std::pair{1.001, false}}) {
        // Printed as a whole number without an exponent, since the recipe takes its balance as
        // decimal text.
        const std::string amount = fmt::format("{:.0f}", largest * share);
        auto pool = build_custom_pool(custom("p", "0.003", amount, unit), CustomPoolStart{{18, 6}, price, kStart, 1});
        EXPECT_EQ(pool.has_value(), builds) << amount << " at " << price;
      }
    }
  }
}

// The tick is the logarithm of the raw price rounded down, so 1e-39 gives -898054, below the
// lowest usable tick of -887272. It is returned as it is, and the build fails later. Price 0 has
// no finite logarithm and is refused here, while NaN yields tick 0, so a caller can't count on
// this function to catch it.
TEST(CustomPool, StartingTickIsNotClampedButMustFit24Bits) {
  EXPECT_EQ(*starting_tick(1.00005, {0, 0}), I24(0));  // inside tick 0: its lower boundary
  EXPECT_EQ(*starting_tick(2000, {18, 6}), I24(-200312));
  EXPECT_EQ(*starting_tick(1e-39, {0, 0}), I24(-898054));  // beyond the range: "T" comes later
  EXPECT_EQ(starting_tick(0, {0, 0}).error().to_string(), "value does not fit in 24 bits");
  EXPECT_EQ(*starting_tick(kNaN, {0, 0}), I24(0));
}

// Half a unit rounds up: 0.0000025 * 1,000,000 = 2.5 gives 3. The only limit at this step is the
// 24-bit width, 2^24 - 1 = 16777215. Fees from 1,000,000 up pass here and are refused when the
// pool is built.
TEST(CustomPool, FeeTierTimesAMillionRoundsHalfUp) {
  EXPECT_EQ(*fee_from_tier(0.003), 3000u);
  EXPECT_EQ(*fee_from_tier(0.0005), 500u);
  EXPECT_EQ(*fee_from_tier(0.01), 10000u);
  EXPECT_EQ(*fee_from_tier(0.0000025), 3u);
  EXPECT_EQ(*fee_from_tier(0.999999), 999999u);
  EXPECT_EQ(*fee_from_tier(16.777215), 16777215u);
  EXPECT_FALSE(fee_from_tier(16.777216));
  EXPECT_FALSE(fee_from_tier(kNaN));
}

// The error texts tell which step refused. 2e20 tokens of 18 decimals at price 1 are a liquidity
// of 2e38, which still fits u128 (about 3.4e38), so the conversion accepts it and the failure
// comes later as an overflow. A tier of 0.9999995 is below 1 but rounds from 999999.5 to 1000000,
// so the check has to follow the rounding.
TEST(CustomPool, BuildFailuresInRecipeOrder) {
  struct Case {
    Pool<UniswapV3CustomState> entry;
    double price;
    std::string error;
  };
  const std::vector<Case> cases{
      {custom("p", "0.003", "1", BalanceUnit::Token0), 1e-39, "T"},
      {custom("p", "0.003", "200000000000000000000", BalanceUnit::Token0, "A", "B"), 1, "liquidity overflow"},
      {custom("p", "nan", "1", BalanceUnit::Token0), 1, "Fee nan cannot be held in an unsigned 24-bit integer"},
      {custom("p", "16.777216", "1", BalanceUnit::Token0), 1,
       "Fee 16777216 cannot be held in an unsigned 24-bit integer"},
      // A fee of 100 % or more: every swap would fail.
      {custom("p", "1", "1", BalanceUnit::Token0), 1,
       "Fee 1000000 cannot be represented as a pool fee: it must stay below 1000000 (a fee tier below 1)"},
      {custom("p", "0.9999995", "1", BalanceUnit::Token0), 1,
       "Fee 1000000 cannot be represented as a pool fee: it must stay below 1000000 (a fee tier below 1)"},
      {custom("p", "16.777215", "1", BalanceUnit::Token0), 1,
       "Fee 16777215 cannot be represented as a pool fee: it must stay below 1000000 (a fee tier below 1)"},
      {custom("p", "0.003", "nan", BalanceUnit::Token0), 1,
       "Liquidity nan cannot be held in an unsigned 128-bit integer"},
  };
  for (const Case& c : cases) {
    auto pool = build_custom_pool(c.entry, CustomPoolStart{{18, 18}, c.price, kStart, 1});
    ASSERT_FALSE(pool) << c.error;
    EXPECT_EQ(pool.error().to_string(), c.error);
  }
}

// The boundary ticks are marked initialized even at zero liquidity, but the bitmap stays empty.
// Code that looks for ticks through the bitmap won't meet them, so the two maps can't be assumed
// to list the same ticks.
TEST(CustomPool, ZeroAmountKeepsTheBoundaryTicksWithoutBitmapBits) {
  auto pool =
      build_custom_pool(custom("p", "0.003", "0", BalanceUnit::Token0), CustomPoolStart{{18, 6}, 2000, kStart, 1});
  ASSERT_TRUE(pool);
  const UniswapV3State& s = pool->params().initial_state;
  EXPECT_EQ(s.liquidity, 0u);
  EXPECT_EQ(s.ticks.map.size(), 2u);
  EXPECT_TRUE(s.ticks.map.at(-887272).initialized);
  EXPECT_TRUE(s.tick_bitmap.map.empty());
}

// Every setup shares fee 500, spacing 10 and tick 0, whatever price is passed. Each case below
// then breaks one thing, so its error can have only that cause.
PoolSetup setup_at(wideint::U160 sqrt_price) {
  return PoolSetup{.id = name("p"),
                   .tokens = {symbol("A"), symbol("B")},
                   .token_decimals = {6, 6},
                   .fee = 500,
                   .tick_spacing = I24(10),
                   .sqrt_price_x96 = sqrt_price,
                   .tick = I24(0),
                   .ticks = {},
                   .start_timestamp = kStart};
}

// Tick 15 with spacing 10 leaves the remainder 5 that the error quotes. A square-root price of 1
// lies below the smallest the tick range allows, hence "R".
TEST(PoolCreation, RefusesWhatThePoolCannotHold) {
  PoolSetup zero_spacing = setup_at(*get_sqrt_ratio_at_tick(I24(0)));
  zero_spacing.tick_spacing = I24(0);
  PoolSetup low_price = setup_at(wideint::U160(1));
  PoolSetup off_spacing = setup_at(*get_sqrt_ratio_at_tick(I24(0)));
  off_spacing.ticks.emplace(15, Tick{.liquidity_gross = 1, .initialized = true});
  PoolSetup before_1970 = setup_at(*get_sqrt_ratio_at_tick(I24(0)));
  before_1970.start_timestamp = sim::UtcTime(std::chrono::seconds(-1));
  PoolSetup after_2106 = setup_at(*get_sqrt_ratio_at_tick(I24(0)));
  // 2^32 is the first second that 32 bits can't hold. The shift is done in 64 bits because a
  // 32-bit int would overflow.
  after_2106.start_timestamp = sim::UtcTime(std::chrono::seconds(std::int64_t{1} << 32));
  PoolSetup whole_fee = setup_at(*get_sqrt_ratio_at_tick(I24(0)));
  whole_fee.fee = 1'000'000;
  const std::vector<std::pair<PoolSetup, std::string>> cases{
      {whole_fee, "Fee 1000000 cannot be represented as a pool fee: it must stay below 1000000 (a fee tier below 1)"},
      {zero_spacing, "Tick spacing must not be 0"},
      {low_price, "R"},
      {off_spacing, "Condition failed: `tick % tick_spacing == Signed::ZERO` (5 vs 0)"},
      {before_1970, "Start timestamp 1969-12-31T23:59:59Z is outside the pool's 32-bit time range"},
      {after_2106, "Start timestamp 2106-02-07T06:28:16Z is outside the pool's 32-bit time range"},
  };
  for (const auto& [setup, error] : cases) {
    auto pool = create_pool(setup);
    ASSERT_FALSE(pool) << error;
    EXPECT_EQ(pool.error().to_string(), error);
  }
}

// The price is 2^96, a ratio of 1, which matches tick 0. Tick -20 is listed twice with different
// values so that a test can tell which row was kept. The nets that remain, 7 and -9, don't add up
// to zero, yet the pool builds: the rows are copied as they stand.
HistoricalPoolData real_pool() {
  return HistoricalPoolData{"USDC",
                            "WETH",
                            {6, 18},
                            *decimal::Decimal::from_str("0.05"),
                            10,
                            wideint::U256::pow2(96),
                            0,
                            7,
                            {{-20, 5, 5, {wideint::U256(1), wideint::U256(2)}},
                             {40, 9, -9, {}},
                             {-20, 7, 7, {wideint::U256(3), wideint::U256(4)}}}};
}

TEST(HistoricalPool, CopiesTheRealPool) {
  auto pool = build_historical_pool(name("real"), real_pool(), kStart, 17'000'000);
  ASSERT_TRUE(pool) << pool.error().to_string();
  const PoolParams& p = pool->params();
  EXPECT_EQ(p.fee, 500u);
  EXPECT_EQ(p.tick_spacing, I24(10));
  EXPECT_EQ(p.token.second.as_str(), "WETH");
  const UniswapV3State& s = p.initial_state;
  EXPECT_EQ(s.liquidity, 7u);
  EXPECT_EQ(s.slot0.tick, I24(0));
  ASSERT_EQ(s.ticks.map.size(), 2u);
  // The later row of a repeated index wins.
  EXPECT_EQ(s.ticks.map.at(-20), (Tick{.liquidity_gross = 7,
                                       .liquidity_net = 7,
                                       .fee_growth_outside_x128 = {wideint::U256(3), wideint::U256(4)},
                                       .initialized = true}));
  // Divided by the spacing of 10, ticks -20 and 40 become -2 and 4, which fall on either side of
  // the border between two 256-bit words.
  EXPECT_EQ(s.tick_bitmap.map.size(), 2u);  // words -1 and 0
}

// Positions [-60, 60) of liquidity kLeft and [0, 120) of liquidity kRight, the price
// on the boundary 0 between them: the pool sits at 0, or at -1 after a swap down
// stopped there. Crossing 0 downwards from -1 would take out more than is in range.
constexpr u128 kLeft = 1'000'000'000'000'000'000;
constexpr u128 kRight = 3 * kLeft;
// The price is the same 2^96 for every `tick`, so only the recorded tick says on which side of 0
// the pool sits. Callers must pass the liquidity that fits it: kLeft at -1, and kLeft + kRight at
// 0.
HistoricalPoolData at_boundary(std::int32_t tick, u128 liquidity) {
  return HistoricalPoolData{"A",
                            "B",
                            {18, 18},
                            *decimal::Decimal::from_str("0.3"),
                            10,
                            wideint::U256::pow2(96),
                            tick,
                            liquidity,
                            {{-60, kLeft, static_cast<wideint::i128>(kLeft), {}},
                             {0, kRight, static_cast<wideint::i128>(kRight), {}},
                             {60, kLeft, -static_cast<wideint::i128>(kLeft), {}},
                             {120, kRight, -static_cast<wideint::i128>(kRight), {}}}};
}

// A tick worked out from the price would be 0 in all four cases. For a pool recorded at -1 with
// kLeft in range, a swap down would then cross 0 and subtract kRight, three times what is there.
// Started at -1, the swap down leaves liquidity alone, and the swap up crosses 0 and adds kRight,
// giving 4 * kLeft.
TEST(HistoricalPool, StartsAtTheRecordedTickSoTheFirstSwapCrossesTheBoundaryOnlyFromItsSide) {
  struct Case {
    const char* name;
    std::int32_t tick;
    u128 liquidity;  // in range at the tick
    bool zero_for_one;
    u128 liquidity_after;
    std::int32_t tick_after;
  };
  const std::vector<Case> cases{
      {"below the boundary, down: stays in [-60, 0)", -1, kLeft, true, kLeft, -1},
      {"below the boundary, up: crosses 0", -1, kLeft, false, kLeft + kRight, 0},
      {"on the boundary, down: crosses 0", 0, kLeft + kRight, true, kLeft, -1},
      {"on the boundary, up: stays in [0, 60)", 0, kLeft + kRight, false, kLeft + kRight, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = build_historical_pool(name("real"), at_boundary(c.tick, c.liquidity), kStart, 1);
    ASSERT_TRUE(pool) << pool.error().to_string();
    const UniswapV3State& start = pool->params().initial_state;
    EXPECT_EQ(start.slot0.tick, I24(c.tick));
    EXPECT_EQ(start.metrics_collector.last_tick, I24(c.tick));
    EXPECT_EQ(start.metrics_collector.last_liquidity, c.liquidity);

    // The swap is tiny on purpose: 1,000,000 raw units against at least 1e18 of liquidity move the
    // square-root price by about one part in 10^12, far less than a tick. Any change in liquidity
    // therefore comes from crossing 0 and not from reaching -60 or 60.
    testing::PoolHarness harness(pool->params());
    const auto swapped =
        harness.swap_amounts(RawSwap{std::nullopt, c.zero_for_one, {wideint::I256::from_i128(1'000'000)}, {}});
    ASSERT_TRUE(swapped) << swapped.error().to_string();
    EXPECT_EQ(harness.state().liquidity, c.liquidity_after);
    EXPECT_EQ(harness.state().slot0.tick, I24(c.tick_after));
  }
}

// Unlike the custom recipe this rounds down: "0.30009" percent times 10,000 is 3000.9 and gives
// 3000.
TEST(HistoricalPool, FeeIsTheIntegerPartOfTheTierTimesTenThousand) {
  for (const auto& [tier, fee] : std::vector<std::pair<const char*, std::uint32_t>>{
           {"0.05", 500}, {"0.30009", 3000}, {"0.3", 3000}, {"1", 10000}, {"1677.7215", 16777215}})
    EXPECT_EQ(*fee_from_percentage(*decimal::Decimal::from_str(tier)), fee) << tier;
  EXPECT_FALSE(fee_from_percentage(*decimal::Decimal::from_str("1677.7216")));
}

// Each case alters one field of a pool that otherwise builds. The signed 24-bit fields end at 2^23
// - 1, so 2^23 is the first value refused, and the error names the field because the overflow text
// alone is the same for all of them.
TEST(HistoricalPool, DataThatDoesNotFitIsABuildError) {
  struct Case {
    void (*change)(HistoricalPoolData&);
    std::string error;
  };
  const std::vector<Case> cases{
      {[](HistoricalPoolData& d) { d.token0_symbol.reset(); }, "Protocol real info has no token0 symbol"},
      {[](HistoricalPoolData& d) { d.token1_symbol.reset(); }, "Protocol real info has no token1 symbol"},
      {[](HistoricalPoolData& d) { d.fee_tier = *decimal::Decimal::from_str("1677.7216"); },
       "Fee of pool real: value does not fit in 24 bits"},
      {[](HistoricalPoolData& d) { d.tick_spacing = std::int64_t{1} << 23; },
       "Tick spacing of pool real: value does not fit in 24 bits"},
      {[](HistoricalPoolData& d) { d.tick_spacing = 0; }, "Tick spacing must not be 0"},
      {[](HistoricalPoolData& d) { d.sqrt_price_x96 = wideint::U256::pow2(160); },
       "Square-root price of pool real: value does not fit in 160 bits"},
      {[](HistoricalPoolData& d) { d.ticks.push_back({std::int64_t{1} << 23, 1, 1, {}}); },
       "A tick of pool real: value does not fit in 24 bits"},
      {[](HistoricalPoolData& d) { d.tick = std::int32_t{1} << 23; },
       "Tick of pool real: value does not fit in 24 bits"},
  };
  for (const Case& c : cases) {
    HistoricalPoolData data = real_pool();
    c.change(data);
    auto pool = build_historical_pool(name("real"), data, kStart, 1);
    ASSERT_FALSE(pool) << c.error;
    EXPECT_EQ(pool.error().to_string(), c.error);
  }
  HistoricalPoolData slash = real_pool();
  slash.token1_symbol = "WETH/USDC";
  EXPECT_FALSE(build_historical_pool(name("real"), slash, kStart, 1));
}

// Stands in for a replay generator where only the id matters: it yields no batch and writes a null
// body.
class ReplayGenerator final : public sim::TxGenerator {
 public:
  explicit ReplayGenerator(core::Identifier id) : id_(std::move(id)) {}
  std::unique_ptr<sim::TxGenerator> clone() const override { return std::make_unique<ReplayGenerator>(*this); }
  std::string debug_text() const override { return "ReplayGenerator"; }
  const core::Identifier& id() const override { return id_; }
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading&, engine::SharedState&,
                                                       const engine::ObserverOutputs&) override {
    return std::nullopt;
  }
  std::string_view type_tag() const override { return "ReplayGenerator"; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::null(); }

 private:
  core::Identifier id_;
};

// Answers the factory from fixed data and logs what it was asked, so the tests can check the order
// of the requests and the block they were made for. The clock starts at block 17,000,000, which
// makes 16,999,999 the block that prices and real pools are read at.
class FakeInputs final : public PoolFactoryInputs {
 public:
  sim::SimulationTime clock{17'000'000, 17'000'049, sim::SimulationBlockProvider{}};
  std::map<std::string, std::uint8_t, std::less<>> decimals{{"WETH", 18}, {"USDC", 6}};
  HistoricalPoolData real_pool_data = real_pool();
  std::vector<std::uint64_t> real_pool_blocks;  // the blocks real pools were read at
  std::vector<std::string> real_pool_fields;    // and the document paths of their addresses
  bool has_real_pools = true;
  std::vector<std::string> asked;
  std::vector<std::string> warnings;  // "field: message"

  const sim::SimulationTime& time() const override { return clock; }
  std::expected<std::optional<std::uint8_t>, ErrorChain> token_decimals(const core::TokenSymbol& token) override {
    asked.push_back(std::string(token.as_str()));
    const auto found = decimals.find(token.as_str());
    // An unknown token is an empty answer, not an error. The factory itself has to turn it into
    // "Token DAI not found".
    if (found == decimals.end()) return std::nullopt;
    return found->second;
  }
  std::expected<double, ErrorChain> starting_price(const core::TokenSymbol& base, const core::TokenSymbol& quote,
                                                   std::uint64_t block) override {
    asked.push_back(fmt::format("{}/{}@{}", base.as_str(), quote.as_str(), block));
    return 2000.0;
  }
  std::expected<HistoricalPoolData, ErrorChain> historical_pool(const core::EthAddr& address, std::uint64_t block,
                                                                std::string_view field) override {
    // Fails before anything is logged, as a missing client would, while the address ending in 9
    // below is logged first and then refused.
    if (!has_real_pools) return std::unexpected(ErrorChain("Tessarul client is unavailable"));
    real_pool_blocks.push_back(block);
    real_pool_fields.emplace_back(field);
    if (address == zero_address_ending(9)) return std::unexpected(ErrorChain("no such pool"));
    return real_pool_data;
  }
  std::expected<sim::TxGeneratorPtr, ErrorChain> replay_generator(const core::IdentifierOrAddr& pool_name,
                                                                  const core::EthAddr&) override {
    return std::make_unique<ReplayGenerator>(*core::Identifier::create(fmt::format("backtest_{}", pool_name)));
  }
  void warn(std::string field, std::string message) override { warnings.push_back(field + ": " + message); }
};

// Lists all pools before all generators because they are held in two separate lists. The result
// shows the order within each list but nothing about how building one was interleaved with the
// other.
std::vector<std::string> ids(const BuiltPools& built) {
  std::vector<std::string> out;
  for (const auto& p : built.protocols) out.emplace_back(p->id().as_str());
  for (const auto& g : built.generators) out.emplace_back(g->id().as_str());
  return out;
}

TEST(PoolFactory, CustomPoolsComeBeforeHistoricalOnesEachInDocumentOrder) {
  FakeInputs inputs;
  UniswapV3Protocol entry{{Pools<UniswapV3CustomState>{{custom("c1", "0.003", "1", BalanceUnit::Token0),
                                                        custom("c2", "0.003", "1", BalanceUnit::Token0)}},
                           Pools<UniswapV3HistoricalState>{{historical("h1", 1), historical("h2", 2)}}},
                          std::nullopt};
  auto built = build_simulation_pools(entry, inputs, "entry");
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(ids(*built), (std::vector<std::string>{"c1", "c2", "h1", "h2"}));
  EXPECT_EQ(inputs.real_pool_fields,
            (std::vector<std::string>{"entry.initial_state.historical_state.pools[0].address",
                                      "entry.initial_state.historical_state.pools[1].address"}));
  // Each custom pool asks for the decimals of token0, then of token1, then for the price. Nothing
  // is kept from c1 for c2, and the historical pools ask for neither.
  EXPECT_EQ(inputs.asked,
            (std::vector<std::string>{"WETH", "USDC", "WETH/USDC@16999999", "WETH", "USDC", "WETH/USDC@16999999"}));
  EXPECT_EQ(inputs.real_pool_blocks, (std::vector<std::uint64_t>{16'999'999, 16'999'999}));
}

// Pools are read at the block before the start, so 10 gives 9. Block numbers are unsigned, so 0
// has to stay 0 or the subtraction would wrap to a huge number.
TEST(PoolFactory, ReferenceBlockAtStartZeroIsZero) {
  static_assert(reference_block(0) == 0 && reference_block(1) == 0 && reference_block(10) == 9);
  FakeInputs inputs;
  inputs.clock.start_block = 0;
  auto built = build_backtest_pools(Pools<UniswapV3HistoricalState>{{historical("h", 1)}}, inputs);
  ASSERT_TRUE(built);
  EXPECT_EQ(inputs.real_pool_blocks, (std::vector<std::uint64_t>{0}));
}

TEST(PoolFactory, EmptyInitialStateBuildsNothing) {
  FakeInputs inputs;
  // With the client absent, success shows that an empty entry never turns to it.
  inputs.has_real_pools = false;
  auto built = build_simulation_pools(UniswapV3Protocol{}, inputs);
  ASSERT_TRUE(built);
  EXPECT_TRUE(built->protocols.empty());
  EXPECT_TRUE(inputs.asked.empty());
}

TEST(PoolFactory, BacktestPoolsEachFollowedByTheirGenerator) {
  FakeInputs inputs;
  auto built =
      build_backtest_pools(Pools<UniswapV3HistoricalState>{{historical("a", 1), historical("b", 2)}}, inputs, "entry");
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(ids(*built), (std::vector<std::string>{"a", "b", "backtest_a", "backtest_b"}));
  // A back-test entry is the pool list itself, so its paths lack the
  // "initial_state.historical_state" part that simulation entries have.
  EXPECT_EQ(inputs.real_pool_fields, (std::vector<std::string>{"entry.pools[0].address", "entry.pools[1].address"}));
}

// Both ways of building must keep the recorded -1, although the price alone would suggest 0;
// otherwise a back-test and a simulation of one pool would part at the first swap down.
TEST(PoolFactory, HistoricalPoolsStartAtTheRecordedTickInASimulationAndInABacktest) {
  FakeInputs inputs;
  inputs.real_pool_data = at_boundary(-1, kLeft);
  const Pools<UniswapV3HistoricalState> entry{{historical("h", 1)}};
  auto simulated = build_simulation_pools(UniswapV3Protocol{{std::nullopt, entry}, std::nullopt}, inputs);
  ASSERT_TRUE(simulated) << simulated.error().to_string();
  auto replayed = build_backtest_pools(entry, inputs);
  ASSERT_TRUE(replayed) << replayed.error().to_string();
  for (const BuiltPools* built : {&*simulated, &*replayed}) {
    ASSERT_EQ(built->protocols.size(), 1u);
    const UniswapV3State& s = built->protocols[0]->as<UniswapV3>()->params().initial_state;
    EXPECT_EQ(s.slot0.tick, I24(-1));
    EXPECT_EQ(s.metrics_collector.last_tick, I24(-1));
  }
}

// In the last case h1 is fine and x fails, and the caller still gets only the error: there is no
// partial result.
TEST(PoolFactory, FirstFailureEndsTheBuild) {
  struct Case {
    UniswapV3Protocol entry;
    bool has_real_pools;
    std::string error;
  };
  const std::vector<Case> cases{
      {{{Pools<UniswapV3CustomState>{{custom("c", "0.003", "1", BalanceUnit::Token0, "WETH", "DAI")}}, std::nullopt},
        std::nullopt},
       true,
       "Token DAI not found"},
      {{{std::nullopt, Pools<UniswapV3HistoricalState>{{historical("h", 1)}}}, std::nullopt},
       false,
       "Tessarul client is unavailable"},
      {{{std::nullopt, Pools<UniswapV3HistoricalState>{{historical("h", 1), historical("x", 9)}}}, std::nullopt},
       true,
       "no such pool"},
  };
  for (const Case& c : cases) {
    FakeInputs inputs;
    inputs.has_real_pools = c.has_real_pools;
    auto built = build_simulation_pools(c.entry, inputs);
    ASSERT_FALSE(built) << c.error;
    EXPECT_EQ(built.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace kvq::uniswap_v3
