// The pool as the engine drives it: every failure code reached with the state left
// byte for byte as it was, settlement with wallets, and random action sequences that
// keep the pool solvent.
#include <gtest/gtest.h>

#include <random>

#include "kvq/sim/generic_payload.hpp"

#include "pool_harness.hpp"
#include "same_bits.hpp"

namespace kvq::uniswap_v3 {
namespace {

using testing::PoolHarness;
using testing::raw_burn;
using testing::raw_collect;
using testing::raw_mint;
using testing::raw_swap;
using testing::same_bits;
using wideint::I24;
using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

const U160 kPriceOne = *U160::try_from(U256::pow2(96));

struct FailureCase {
  const char* name;
  void (*prepare)(PoolParams&);
  RawUniswapV3Action action;
  bool funded;  // the sender has a wallet with enough of both tokens
  std::string error;
};

TEST(Pool, EveryFailureLeavesTheStateAsItWas) {
  const u128 max_per_tick = tick_spacing_to_max_liquidity_per_tick(I24(60));
  const std::vector<FailureCase> cases = {
      {"zero amount", nullptr, raw_swap(true, I256{}), true, "AS"},
      {"locked", [](PoolParams& p) { p.initial_state.slot0.unlocked = false; }, raw_swap(true, I256::from_i128(5)),
       true, "LOK"},
      {"limit at the price", nullptr, raw_swap(true, I256::from_i128(5), kPriceOne), true, "SPL"},
      {"limit on the wrong side", nullptr, raw_swap(false, I256::from_i128(5), *U160::try_from(U256::pow2(95))), true,
       "SPL"},
      {"empty range", nullptr, raw_mint(60, 60, 1), true, "TLU"},
      {"below the lowest tick", nullptr, raw_mint(-887273, 887273, 1), true, "TLM"},
      {"above the highest tick", nullptr, raw_mint(0, 887273, 1), true, "TUM"},
      {"over the tick cap", nullptr, raw_mint(-60, 60, max_per_tick + 1), true, "LO"},
      {"burn of liquidity never minted", nullptr, raw_burn(-60, 60, 1), true, "LS"},
      {"in-range liquidity past 128 bits", [](PoolParams& p) { p.initial_state.liquidity = ~u128{0} - 5; },
       raw_mint(-60, 60, 10), true, "LA"},
      {"misaligned tick", nullptr, raw_mint(-30, 60, 10), true,
       "expected a tick on the pool's spacing of 60, a multiple of it: -30 is not, the nearest usable ticks being -60 "
       "and 0: "
       "Condition failed: `tick % tick_spacing == Signed::ZERO` (-30 vs 0)"},
      {"liquidity beyond a signed change", nullptr, raw_mint(-60, 60, u128{1} << 127), true,
       "Liquidity amount 170141183460469231731687303715884105728 does not fit a signed 128-bit change"},
      {"mint without the tokens", nullptr, raw_mint(-60, 60, 1'000'000), false,
       "Wallet 0x{} (USDC) is depleted, needed 2996 more !"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    PoolParams params = testing::empty_pool(kPriceOne, I24(60), 3000);
    if (c.prepare != nullptr) c.prepare(params);
    PoolHarness pool(std::move(params));
    const auto owner = pool.add_wallet("alice", c.funded ? 1'000'000'000 : 0, c.funded ? 1'000'000'000 : 0);
    const std::string before = pool.state_bytes();
    const auto result = pool.run(c.action, owner);
    ASSERT_FALSE(result);
    std::string expected = c.error;
    if (const auto at = expected.find("0x{}"); at != std::string::npos) expected.replace(at, 4, owner.checksummed());
    EXPECT_EQ(result.error().alternate(), expected);
    EXPECT_EQ(pool.state_bytes(), before);
    EXPECT_EQ(pool.holding(owner, 0), decimal::Decimal(c.funded ? 1'000'000'000 : 0));
  }
}

TEST(Pool, SwapCreditsTheOutputAndTakesTheInput) {
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000));
  const auto lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  const auto trader = pool.add_wallet("trader", 1'000, 0);
  ASSERT_TRUE(pool.run(raw_mint(-600, 600, 10'000'000'000), lp));
  // Both tokens paid, rounded up: the range holds the price.
  EXPECT_EQ(pool.holding(lp, 0), decimal::Decimal(1'000'000'000 - 295'530'109));
  EXPECT_EQ(pool.holding(lp, 1), decimal::Decimal(1'000'000'000 - 295'530'109));

  ASSERT_TRUE(pool.run(raw_swap(true, I256::from_i128(1'000)), trader));
  EXPECT_EQ(pool.holding(trader, 0), decimal::Decimal(0));
  EXPECT_EQ(pool.holding(trader, 1), decimal::Decimal(996));

  // Without enough input the swap fails naming the input token, and nothing moved.
  const auto failed = pool.run(raw_swap(true, I256::from_i128(5)), trader);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(),
            fmt::format("Wallet {} (USDC) is depleted, needed 5 more !", trader.checksummed()));
  EXPECT_EQ(pool.holding(trader, 1), decimal::Decimal(996));
}

// Both sides of a pool of one token are one holding: a mint pays both amounts out of
// it, and a swap's input is taken from it after its output was credited.
TEST(Pool, APoolOfOneTokenSettlesBothSidesWithItsOneHolding) {
  PoolParams params = testing::empty_pool(kPriceOne, I24(60), 3000);
  params.token.second = params.token.first;
  params.initial_state.metrics_collector.tokens.second = params.token.first;
  PoolHarness pool(std::move(params));
  const auto lp = pool.add_wallet("lp", 0, 1'000'000'000);
  const auto trader = pool.add_wallet("trader", 0, 1'000);
  const auto minted = pool.run(raw_mint(-600, 600, 10'000'000'000), lp);
  ASSERT_TRUE(minted) << minted.error().to_string();
  EXPECT_EQ(pool.holding(lp, 0), decimal::Decimal(1'000'000'000 - 2 * 295'530'109));
  ASSERT_TRUE(pool.run(raw_swap(true, I256::from_i128(1'000)), trader));
  EXPECT_EQ(pool.holding(trader, 0), decimal::Decimal(996));
}

TEST(Pool, BurnCreditsThePositionAndCollectPaysIt) {
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000));
  const auto lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  ASSERT_TRUE(pool.run(raw_mint(-600, 600, 10'000'000'000), lp));
  ASSERT_TRUE(pool.run(raw_burn(-600, 600, 10'000'000'000), lp));
  // The whole burn removes both ticks and clears their bits; the owed tokens stay.
  EXPECT_TRUE(pool.state().ticks.map.empty());
  for (const auto& [word, bits] : pool.state().tick_bitmap.map) EXPECT_TRUE(bits.is_zero());
  ASSERT_TRUE(pool.run(raw_collect(-600, 600, ~u128{0}, ~u128{0}), lp));
  // Rounding down on the way out leaves one unit per token in the pool.
  EXPECT_EQ(pool.holding(lp, 0), decimal::Decimal(1'000'000'000 - 1));
  EXPECT_EQ(pool.holding(lp, 1), decimal::Decimal(1'000'000'000 - 1));
  const Position* position = pool.state().positions.map.find(lp)->find(TickRange{I24(-600), I24(600)});
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->tokens_owed, (Pair<u128>{0, 0}));
}

TEST(Pool, PayloadsAreReadRawFirstAndRefusedWithTheirValue) {
  register_pool();
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000));
  const auto raw =
      *serial::from_json<serial::Value>(R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"5"}})");
  const auto built = pool.pool().build_payload(core::ArcStr("alice"), core::EthAddr{}, raw);
  ASSERT_TRUE(built && built->has_value());
  EXPECT_NE((*built)->payload->as<RawActionPayload>(), nullptr);
  EXPECT_EQ((*built)->order, 0.0);

  const auto other = *serial::from_json<serial::Value>(R"({"name":"teleport","args":{}})");
  const auto refused = pool.pool().build_payload(core::ArcStr("alice"), core::EthAddr{}, other);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), R"(value: {"args":{},"name":"teleport"})");
}

TEST(Pool, UserLevelAndGenericPayloadsEndAsTheSameRawAction) {
  register_pool();
  const auto run = [](sim::TxRequestPayloadPtr payload) {
    PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000));
    const auto lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
    EXPECT_TRUE(pool.run(raw_mint(-600, 600, 10'000'000'000), lp));
    const auto result =
        pool.run_request(sim::TxRequest(pool.pool().id(), core::ArcStr("lp"), lp, 0.0, std::move(payload)));
    EXPECT_TRUE(result) << (result ? "" : result.error().to_string());
    return pool.state_bytes();
  };
  const std::string raw = run(std::make_unique<RawActionPayload>(raw_swap(true, I256::from_i128(1'000))));
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000));
  // 0.001 of a 6-decimal token is 1,000 units.
  auto user =
      pool.pool().build_payload(core::ArcStr("lp"), core::EthAddr{},
                                *serial::from_json<serial::Value>(R"({"name":"swap","args":{"amount0_in":"0.001"}})"));
  ASSERT_TRUE(user && user->has_value());
  ASSERT_NE((*user)->payload->as<UserActionPayload>(), nullptr);
  EXPECT_EQ(run(std::move((*user)->payload)), raw);
  auto args = *serial::from_json<serial::Value>(R"({"zero_for_one":true,"amount_specified":"1000"})");
  EXPECT_EQ(run(std::make_unique<sim::GenericPayload>(*core::Identifier::create("raw_swap"), std::move(args))), raw);
}

// Resolving a request gives the raw action a raw payload of the same swap carries,
// read against the pool's state, beside the request's own fields.
TEST(Pool, ARequestResolvesToTheRawActionOfItsSwap) {
  register_pool();
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000));
  const auto lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  auto user = pool.pool().build_payload(
      core::ArcStr("lp"), lp, *serial::from_json<serial::Value>(R"({"name":"swap","args":{"amount0_in":"0.001"}})"));
  ASSERT_TRUE(user && user->has_value());
  const auto from_user = pool.pool().into_typed_tx_request(std::move(**user), pool.state());
  ASSERT_TRUE(from_user) << from_user.error().to_string();
  const auto from_raw = pool.pool().into_typed_tx_request(
      sim::TxRequest(pool.pool().id(), core::ArcStr("lp"), lp, 0.0,
                     std::make_unique<RawActionPayload>(raw_swap(true, I256::from_i128(1'000)))),
      pool.state());
  ASSERT_TRUE(from_raw) << from_raw.error().to_string();
  EXPECT_EQ(from_user->sender, lp);
  EXPECT_EQ(debug_string(*from_user), debug_string(*from_raw));
  EXPECT_TRUE(debug_string(*from_user).starts_with("TypedTxRequest { protocol: ")) << debug_string(*from_user);
}

// An agent's action fires copies of one generic payload: the first execution reads
// and checks it, and every copy made before or after executes that checked form. A
// payload the pool refuses keeps nothing and is refused alike at every execution.
TEST(Pool, AGenericPayloadIsReadOnceForAllItsCopies) {
  register_pool();
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000));
  const auto lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  ASSERT_TRUE(pool.run(raw_mint(-600, 600, 10'000'000'000), lp));
  const auto request = [&](const sim::TxRequestPayload& payload) {
    return sim::TxRequest(pool.pool().id(), core::ArcStr("lp"), lp, 0.0, payload.clone());
  };

  const sim::GenericPayload swap(*core::Identifier::create("swap"),
                                 *serial::from_json<serial::Value>(R"({"amount0_in":"0.001"})"));
  const sim::TxRequestPayloadPtr earlier_copy = swap.clone();
  ASSERT_EQ(swap.checked_form(), nullptr);
  ASSERT_TRUE(pool.run_request(request(swap)));
  const std::string once = pool.state_bytes();
  ASSERT_NE(swap.checked_form(), nullptr);
  EXPECT_EQ(earlier_copy->as<sim::GenericPayload>()->checked_form(), swap.checked_form());
  ASSERT_TRUE(pool.run_request(request(*earlier_copy)));
  EXPECT_NE(pool.state_bytes(), once);  // the second swap moved the price again

  const sim::GenericPayload refused(*core::Identifier::create("swap"),
                                    *serial::from_json<serial::Value>(R"({"amount0_in":"lots"})"));
  const auto first = pool.run_request(request(refused));
  ASSERT_FALSE(first);
  EXPECT_EQ(refused.checked_form(), nullptr);
  const auto again = pool.run_request(request(refused));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), first.error().to_string());
  EXPECT_NE(first.error().to_string().find(R"(value: {"name":"swap","args":{"amount0_in":"lots"}})"), std::string::npos)
      << first.error().to_string();
}

TEST(Pool, AnOwnerWithoutAWalletMovesLiquidityButNoTokens) {
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000));
  const core::EthAddr nobody = sim::address_from_name("nobody");
  ASSERT_TRUE(pool.run(raw_mint(-600, 600, 10'000'000'000), nobody));
  EXPECT_EQ(pool.state().liquidity, 10'000'000'000U);
  EXPECT_TRUE(pool.state().positions.map.empty());
  ASSERT_TRUE(pool.run(raw_swap(false, I256::from_i128(-1'000)), nobody));
  ASSERT_TRUE(pool.run(raw_collect(-600, 600, 5, 5), nobody));
  // Its burn is bounded by the ticks alone.
  const auto too_much = pool.run(raw_burn(-600, 600, 10'000'000'001), nobody);
  ASSERT_FALSE(too_much);
  EXPECT_EQ(too_much.error().to_string(), "LS");
  EXPECT_TRUE(pool.run(raw_burn(-600, 600, 10'000'000'000), nobody));
  EXPECT_TRUE(pool.book().wallets.find(nobody) == nullptr);
}

TEST(Pool, FromActsInsteadOfTheSender) {
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000));
  const auto lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  const auto other = pool.add_wallet("other", 1'000'000'000, 1'000'000'000);
  RawUniswapV3Action mint = raw_mint(-600, 600, 10'000'000'000);
  std::get<RawMint>(mint.op).from = sim::ConfigEthAddr{lp};
  ASSERT_TRUE(pool.run(mint, other));
  EXPECT_EQ(pool.holding(lp, 0), decimal::Decimal(1'000'000'000 - 295'530'109));
  EXPECT_EQ(pool.holding(other, 0), decimal::Decimal(1'000'000'000));
  EXPECT_NE(pool.state().positions.map.find(lp), nullptr);
  EXPECT_EQ(pool.state().positions.map.find(other), nullptr);
}

// What the pool's integers or a wallet's decimals cannot carry fails the request, which
// is then undone; it never stops the run or leaves a holding absent.
TEST(Pool, ValuesPastThePoolsRangeFailTheRequest) {
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000));
  const decimal::Decimal full = decimal::Decimal::from_parts(decimal::Decimal::kMaxMantissa, 0, false);
  const auto lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  const auto whale = pool.add_wallet("whale", decimal::Decimal(1'000'000), full);
  ASSERT_TRUE(pool.run(raw_mint(-600, 600, 10'000'000'000), lp));

  // A block after 2106-02-07 has no unsigned 32-bit time.
  const std::string before = pool.state_bytes();
  const auto late = pool.run(raw_mint(-600, 600, 1), lp, 300'000'000);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().to_string(), "The block time 5038269973 is too large for the pool");
  EXPECT_EQ(pool.state_bytes(), before);

  // The swap's output would push a full holding past the decimal range.
  const auto overfull = pool.run(raw_swap(true, I256::from_i128(1'000)), whale);
  ASSERT_FALSE(overfull);
  EXPECT_EQ(overfull.error().to_string(), "The credit 996 is too large for the pool");
  EXPECT_EQ(pool.holding(whale, 1), full);
  EXPECT_EQ(pool.holding(whale, 0), decimal::Decimal(1'000'000));
  EXPECT_EQ(pool.state_bytes(), before);

  // A mint owing more than a wallet's decimals hold.
  const auto huge = pool.run(raw_mint(-600, 600, u128{1} << 110), lp);
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().to_string().starts_with("The token amount ")) << huge.error().to_string();
  EXPECT_EQ(pool.state_bytes(), before);
}

TEST(Pool, ProtocolFeeTakesItsShareOfEachStep) {
  // 0x54: a quarter of the fee of token0-in swaps, a fifth of token1-in swaps.
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000, 0x54));
  const auto lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  ASSERT_TRUE(pool.run(raw_mint(-600, 600, 10'000'000'000), lp));
  ASSERT_TRUE(pool.run(raw_swap(true, I256::from_i128(1'000'000)), lp));
  ASSERT_TRUE(pool.run(raw_swap(false, I256::from_i128(1'000'000)), lp));
  // A fee of 3,000 on each swap.
  EXPECT_EQ(pool.state().protocol_fees, (Pair<u128>{750, 600}));
}

TEST(Pool, DocumentReadsBackAndNamesWhatIsMissing) {
  register_pool();
  PoolParams params = testing::empty_pool(kPriceOne, I24(60), 3000);
  const sim::ProtocolPtr pool = std::make_unique<UniswapV3>(params);
  const std::string json = *serial::to_json(pool);
  EXPECT_TRUE(json.starts_with(R"({"UniswapV3Native":{"id":"pool","token":["USDC","WETH"],"token_decimals":[6,18],)"
                               R"("fee":"0xbb8","tick_spacing":"60","max_liquidity_per_tick":"0x)"))
      << json;
  const auto read = serial::from_json<sim::ProtocolPtr>(json);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ((*read)->as<UniswapV3>()->params(), params);

  const std::string body = json.substr(std::string(R"({"UniswapV3Native":)").size(),
                                       json.size() - std::string(R"({"UniswapV3Native":})").size());
  std::string without = body;
  const auto at = without.find(R"("max_liquidity_per_tick")");
  without.erase(at, without.find(',', at) + 1 - at);
  const auto missing = serial::from_json<PoolParams>(without);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `max_liquidity_per_tick`");
  const auto extra = serial::from_json<PoolParams>(R"({"colour":"blue",)" + body.substr(1));
  ASSERT_TRUE(extra) << extra.error().text();
  EXPECT_EQ(*extra, params);
  const auto short_form = serial::from_json<PoolParams>(R"(["pool", ["USDC", "WETH"]])");
  ASSERT_FALSE(short_form);
  EXPECT_NE(short_form.error().message().find("struct UniswapV3 with 7 elements"), std::string::npos)
      << short_form.error().message();
}

TEST(Pool, MaxLiquidityPerTickFollowsTheSpacing) {
  EXPECT_EQ(tick_spacing_to_max_liquidity_per_tick(I24(60)), ~u128{0} / 29575);
  EXPECT_EQ(tick_spacing_to_max_liquidity_per_tick(I24(1)), ~u128{0} / 1774545);
}

// A swap across ten initialised ticks refreshes every position of two owners; undone,
// at the swap's own block and at later ones (where the positions' LVR moves too), the
// state comes back to the last bit.
TEST(Pool, ASwapAcrossManyTicksUndoesItsRefreshesExactly) {
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(60), 3000));
  const std::int64_t plenty = 4'000'000'000'000'000'000;
  const std::vector<core::EthAddr> owners{pool.add_wallet("a", plenty, plenty), pool.add_wallet("b", plenty, plenty)};
  for (std::int32_t k = 1; k <= 10; ++k)
    ASSERT_TRUE(pool.run(raw_mint(-60 * k, 60 * k, 1'000'000'000'000'000), owners[k % 2]));
  const I256 amount = I256::from_i128(1'000'000'000'000'000);
  const RawUniswapV3Action down = raw_swap(true, amount, *get_sqrt_ratio_at_tick(I24(-630)));
  const RawUniswapV3Action up = raw_swap(false, amount, *get_sqrt_ratio_at_tick(I24(30)));
  const TickRange range_of_b{I24(-540), I24(540)};
  for (const std::uint64_t block : {1, 7, 30}) {
    SCOPED_TRACE(block);
    for (const RawUniswapV3Action& swap : {down, up}) {
      const UniswapV3State before = pool.state();
      pool.run_and_undo(swap, owners[0], block);
      ASSERT_TRUE(same_bits(pool.state(), before)) << debug_text(swap);
      ASSERT_TRUE(pool.run(swap, owners[0], block));
      // The refresh reached the positions of the owner who did not swap.
      EXPECT_NE(pool.state().positions.map.find(owners[1])->find(range_of_b)->fee_growth_inside_last_x128,
                before.positions.map.find(owners[1])->find(range_of_b)->fee_growth_inside_last_x128);
    }
  }
}

// A position whose checkpoint lags in both tokens (a state loaded as it stood, say)
// earns both tokens' fees in the refresh of one swap: the refresh of a position its
// owner's record mirrors then writes each token apart. It must leave the pool's
// position as the general refresh leaves it, keep the record in step, and undo exactly.
TEST(Pool, ARefreshOfBothTokensMatchesTheGeneralPathAndUndoesExactly) {
  const TickRange range{I24(-600), I24(600)};
  const std::int64_t plenty = 4'000'000'000'000'000'000;
  PoolHarness grown(testing::empty_pool(kPriceOne, I24(60), 3000));
  const core::EthAddr owner = grown.add_wallet("a", plenty, plenty);
  ASSERT_TRUE(grown.run(raw_mint(-600, 600, 1'000'000'000'000'000), owner));
  for (const bool zero_for_one : {true, false})
    ASSERT_TRUE(grown.run(raw_swap(zero_for_one, I256::from_i128(1'000'000'000'000)), owner));

  // The same state with the position's checkpoint set back to zero in both tokens; its
  // record either mirrors it (the fast refresh) or keeps its own checkpoint (the general).
  const auto lagging = [&](bool mirrored) {
    PoolParams params = grown.pool().params();
    params.initial_state = grown.state();
    UniswapV3State& state = params.initial_state;
    state.positions.map.find(owner)->find(range)->fee_growth_inside_last_x128 = {};
    if (mirrored) state.metrics_collector.positions.find(owner)->find(range)->fee_growth_inside_last_x128 = {};
    return params;
  };
  const RawUniswapV3Action swap = raw_swap(true, I256::from_i128(1'000'000));
  PoolHarness fast(lagging(true));
  PoolHarness general(lagging(false));
  for (PoolHarness* pool : {&fast, &general}) ASSERT_EQ(pool->add_wallet("a", plenty, plenty), owner);

  const UniswapV3State before = fast.state();
  fast.run_and_undo(swap, owner);
  ASSERT_TRUE(same_bits(fast.state(), before));

  ASSERT_TRUE(fast.run(swap, owner));
  ASSERT_TRUE(general.run(swap, owner));
  const Position& position = *fast.state().positions.map.find(owner)->find(range);
  EXPECT_TRUE(same_bits(position, *general.state().positions.map.find(owner)->find(range)));
  const Position& lagged = *before.positions.map.find(owner)->find(range);
  EXPECT_GT(position.tokens_owed.first, lagged.tokens_owed.first);
  EXPECT_GT(position.tokens_owed.second, lagged.tokens_owed.second);
  // The record took the same checkpoint and tokens owed, and both tokens' fees.
  const PositionMetrics& record = *fast.state().metrics_collector.positions.find(owner)->find(range);
  const PositionMetrics& record_before = *before.metrics_collector.positions.find(owner)->find(range);
  EXPECT_EQ(record.fee_growth_inside_last_x128, position.fee_growth_inside_last_x128);
  EXPECT_EQ(record.tokens_owed, position.tokens_owed);
  EXPECT_EQ(record.fees_owed.first - record_before.fees_owed.first,
            position.tokens_owed.first - lagged.tokens_owed.first);
  EXPECT_EQ(record.fees_owed.second - record_before.fees_owed.second,
            position.tokens_owed.second - lagged.tokens_owed.second);
}

// Random sequences of every action: a failed action leaves identical bytes, and the
// tokens the wallets gave up always cover what the positions are owed.
TEST(Pool, RandomSequencesStaySolventAndUndoExactly) {
  std::mt19937_64 random(17);
  PoolHarness pool(testing::empty_pool(kPriceOne, I24(10), 3000, 0x44));
  const std::int64_t start = 1'000'000'000'000;
  std::vector<core::EthAddr> owners;
  for (const char* name : {"a", "b", "c"}) owners.push_back(pool.add_wallet(name, start, start));
  const auto tick = [&] { return static_cast<std::int32_t>(random() % 41) * 10 - 200; };
  std::size_t failures = 0;
  for (int i = 0; i < 3000; ++i) {
    const core::EthAddr& owner = owners[random() % owners.size()];
    std::int32_t lower = tick();
    std::int32_t upper = random() % 8 == 0 ? lower + 10 : tick();
    const auto amount = static_cast<u128>(random() % 1'000'000'000);
    RawUniswapV3Action action;
    switch (random() % 5) {
      case 0: action = raw_mint(lower, upper, amount); break;
      case 1: action = raw_burn(lower, upper, amount / 4); break;
      case 2: action = raw_collect(lower, upper, amount, amount); break;
      default: {
        const bool zero_for_one = random() % 2 == 0;
        const I256 specified = I256::from_i128(static_cast<wideint::i128>(random() % 20'000'000)) *
                               (random() % 2 == 0 ? I256::from_i128(1) : I256::from_i128(-1));
        std::optional<U160> limit;
        if (random() % 3 == 0) limit = *get_sqrt_ratio_at_tick(I24(tick()));
        action = raw_swap(zero_for_one, specified, limit);
      }
    }
    // Compared bit for bit with a copy rather than through the saved bytes of both.
    const UniswapV3State before = pool.state();
    if (i % 7 == 0) {
      pool.run_and_undo(action, owner, 1 + static_cast<std::uint64_t>(i) / 10);
      ASSERT_TRUE(same_bits(pool.state(), before)) << debug_text(action);
    }
    if (!pool.run(action, owner, 1 + static_cast<std::uint64_t>(i) / 10)) {
      ++failures;
      ASSERT_TRUE(same_bits(pool.state(), before)) << debug_text(action);
    }
    for (std::size_t token = 0; token < 2; ++token) {
      decimal::Decimal held_by_pool = decimal::Decimal(3 * start);
      for (const auto& o : owners) held_by_pool = held_by_pool - pool.holding(o, token);
      decimal::Decimal owed;
      for (const auto& [o, ranges] : pool.state().positions.map)
        for (const auto& [range, position] : ranges)
          owed = owed + decimal::Decimal::from_parts(position.tokens_owed[token], 0, false);
      ASSERT_GE(held_by_pool, owed) << "token " << token << " after " << debug_text(action);
    }
  }
  EXPECT_GT(failures, 0U);
  EXPECT_LT(failures, 3000U);
}

}  // namespace
}  // namespace kvq::uniswap_v3
