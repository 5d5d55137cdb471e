// The build's judgement of a document's pool action against the pool itself: each row
// is judged through the protocol's interface and run by the pool from the same starting
// state, and both must agree. A row the judgement refuses the pool refuses whatever its
// state, with the pool's own text as the judgement's cause; a row the starting state
// refuses builds without a word from the judge (the build's run of the first block on a
// copy judges it, tests/python/test_document_warnings.py); every other row runs.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kvq/sim/address_book.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/types/range_check.hpp"
#include "uniswap_v3/pool_harness.hpp"

namespace {

using namespace kvq;
using namespace kvq::uniswap_v3;

// USDC/WETH at about 0.0005 WETH per USDC, spacing 10.
const wideint::U160 kStartingPrice = *get_sqrt_ratio_at_tick(wideint::I24(200310));

// The same pool at `price`, by default its starting price.
PoolParams pool_params(const wideint::U160& price = kStartingPrice) {
  return uniswap_v3::testing::empty_pool(price, wideint::I24(10), 500);
}

// A square-root price as a document writes it.
std::string text_of(const wideint::U160& price) { return wideint::to_string(price.value()); }

// The square-root prices next to `price`.
wideint::U160 above(const wideint::U160& price) {
  return *wideint::U160::try_from(price.value() + wideint::U256::from_u128(1));
}
wideint::U160 below(const wideint::U160& price) { return wrapping_sub(price, wideint::U160(1)); }

serial::Value written_action(std::string_view json) {
  auto value = serial::from_json<serial::Value>(json);
  EXPECT_TRUE(value) << json;
  return *value;
}

// The judgement's text: the reader's, or the refused value's cause (or its message);
// "" when the action builds.
std::string judged(const sim::ActionJudgement& judgement) {
  if (!judgement.unread.empty()) return judgement.unread;
  if (judgement.refusal)
    return judgement.refusal->cause.empty() ? judgement.refusal->message : judgement.refusal->cause;
  return "";
}

struct Row {
  std::string json;
  std::string pool_text;                 // what the pool's run fails with; "" when it runs
  bool by_state = false;                 // refused by the state the pool starts from, not whatever it
  wideint::U160 price = kStartingPrice;  // the pool's price before the row runs
};

// A raw swap in the direction `zero_for_one` limited at `limit`.
std::string raw_swap_to(bool zero_for_one, const wideint::U160& limit) {
  return R"({"name": "raw_swap", "args": {"zero_for_one": )" + std::string(zero_for_one ? "true" : "false") +
         R"(, "amount_specified": 5, "sqrt_price_limit_x96": ")" + text_of(limit) + R"("}})";
}

TEST(ActionJudgement, TheBuildAndThePoolAgreeOnEveryAction) {
  const wideint::U160 lowest_usable = *get_sqrt_ratio_at_tick(wideint::I24(-887270));
  const wideint::U160 highest_usable = *get_sqrt_ratio_at_tick(wideint::I24(887270));
  const std::vector<Row> rows{
      // A range from the lowest usable tick, and a swap down to the lowest legal limit.
      {R"({"name": "mint", "args": {"price_lower": 0, "price_upper": 0.001, "amount1": 1}})", ""},
      {R"({"name": "swap", "args": {"amount0_in": 10, "price_limit": 0}})", ""},
      {R"({"name": "swap", "args": {"amount1_in": 0.001, "price_limit": 1e9}})", ""},
      {R"({"name": "mint", "args": {"price_lower": 0.0004, "price_upper": 0.0006, "amount0": 100}})", ""},
      {R"({"name": "mint", "args": {"tick_lower": 200000, "tick_upper": 200600, "amount0_desired": 100, "amount1_desired": 1, "amount0_min": 0, "amount1_min": 0}})",
       ""},
      {R"({"name": "burn", "args": {"tick_lower": -600, "tick_upper": 600, "amount_ratio": 0.5}})", ""},
      {R"({"name": "collect", "args": {"tick_lower": -600, "tick_upper": 600, "amount_ratio_0": 1, "amount_ratio_1": 1}})",
       ""},
      // The widest range the spacing leaves within the usable ticks, by its liquidity.
      {R"({"name": "mint", "args": {"tick_lower": -887270, "tick_upper": 887270, "amount": 1}})", ""},
      {R"({"name": "raw_mint", "args": {"tick_lower": -887270, "tick_upper": 887270, "amount": 1000}})", ""},
      // Refused whatever the pool's state.
      {R"({"name": "mint", "args": {"price_lower": 0.0004, "price_upper": 0.0006, "amount0": -5}})", "Negative amount"},
      {R"({"name": "mint", "args": {"price_lower": -1, "price_upper": 0.0006, "amount0": 5}})", "Negative price"},
      {R"({"name": "swap", "args": {"amount0_in": 1e30}})", "Invalid amount"},
      {R"({"name": "swap", "args": {"amount0_in": 1, "price_limit": 1e40}})", "Invalid price"},
      {R"({"name": "swap", "args": {"amount1_out": -3}})", "Negative amount"},
      {R"({"name": "mint", "args": {"tick_lower": -60, "tick_upper": 60, "amount": "-0"}})", "Negative amount"},
      {R"({"name": "mint", "args": {"tick_lower": 200000, "tick_upper": 200600, "amount0_desired": 1, "amount1_desired": 1, "amount0_min": 0, "amount1_min": -1}})",
       "Negative amount"},
      {R"({"name": "collect", "args": {"tick_lower": -600, "tick_upper": 600, "amount0": 1e25, "amount1": 1}})",
       "Amount with decimal overflow"},
      {R"({"name": "mint", "args": {"price_lower": 0.0006, "price_upper": 0.0004, "amount0": 5}})", "TLU"},
      // A bound beyond the usable ticks: by the amount of a token the conversion finds no
      // price there; by the liquidity, or raw, the pool's check of the range refuses it.
      {R"({"name": "mint", "args": {"tick_lower": -900000, "tick_upper": 600, "amount0": 5}})", "T"},
      {R"({"name": "mint", "args": {"tick_lower": -900000, "tick_upper": 600, "amount": 1}})", "TLM"},
      {R"({"name": "mint", "args": {"tick_lower": -600, "tick_upper": 900000, "amount": 1}})", "TUM"},
      {R"({"name": "raw_mint", "args": {"tick_lower": -900000, "tick_upper": 600, "amount": 1000}})", "TLM"},
      {R"({"name": "burn", "args": {"tick_lower": -900000, "tick_upper": 600, "amount": 1}})", "TLM"},
      {R"({"name": "burn", "args": {"tick_lower": -600, "tick_upper": 900000, "amount_ratio": 1}})", "TUM"},
      {R"({"name": "raw_burn", "args": {"tick_lower": -600, "tick_upper": 900000, "amount": 0}})", "TUM"},
      {R"({"name": "mint", "args": {"tick_lower": 900000, "tick_upper": 600, "amount": 1}})", "TLU"},
      // Refused by the state the pool starts from: a range on the wrong side of the price
      // for the token given.
      {R"({"name": "mint", "args": {"price_lower": 0.0001, "price_upper": 0.0002, "amount0": 5}})",
       "Mint by amount0 impossible: at the current price the range needs only token1", true},
      {R"({"name": "mint", "args": {"price_lower": 0.001, "price_upper": 0.002, "amount1": 5}})",
       "Mint by amount1 impossible: at the current price the range needs only token0", true},
      // Two prices in one tick: an empty range, by whatever amount.
      {R"({"name": "mint", "args": {"price_lower": 0.0005, "price_upper": 0.00050001, "amount1": 5}})", "TLU"},
      {R"({"name": "mint", "args": {"price_lower": 0.0005, "price_upper": 0.00050001, "amount": 1}})", "TLU"},
      {R"({"name": "burn", "args": {"price_lower": 0.0005, "price_upper": 0.00050001, "amount0": 1}})", "TLU"},
      // Ticks off the spacing, which no liquidity can initialise; none minted, none asked.
      {R"({"name": "mint", "args": {"tick_lower": 5, "tick_upper": 25, "amount": 1}})",
       "Condition failed: `tick % tick_spacing == Signed::ZERO` (5 vs 0)"},
      {R"({"name": "raw_mint", "args": {"tick_lower": -887272, "tick_upper": 887272, "amount": 1000}})",
       "Condition failed: `tick % tick_spacing == Signed::ZERO` (-2 vs 0)"},
      {R"({"name": "mint", "args": {"tick_lower": -600, "tick_upper": 605, "amount0_desired": 1, "amount1_desired": 1, "amount0_min": 0, "amount1_min": 0}})",
       "Condition failed: `tick % tick_spacing == Signed::ZERO` (5 vs 0)"},
      {R"({"name": "mint", "args": {"tick_lower": 5, "tick_upper": 25, "amount": 0}})", ""},
      // A limit no price a pool can hold takes, MIN_SQRT_RATIO to MAX_SQRT_RATIO - 1: a
      // swap that lowers the price stops above its limit and above MIN_SQRT_RATIO, one
      // that raises it below its limit and below MAX_SQRT_RATIO.
      {R"({"name": "swap", "args": {"amount0_in": 10, "sqrt_price_limit_x96": 0}})", "SPL"},
      {R"({"name": "swap", "args": {"amount0_in": 10, "sqrt_price_limit_x96": 4295128739}})", "SPL"},
      {R"({"name": "swap", "args": {"amount0_in": 10, "sqrt_price_limit_x96": 4295128740}})", ""},
      {R"({"name": "raw_swap", "args": {"zero_for_one": false, "amount_specified": 5, "sqrt_price_limit_x96": 0}})",
       "SPL"},
      {raw_swap_to(true, MIN_SQRT_RATIO), "SPL"},
      {raw_swap_to(true, above(MIN_SQRT_RATIO)), ""},
      {raw_swap_to(true, HIGHEST_POOL_PRICE), "SPL"},
      {raw_swap_to(true, MAX_SQRT_RATIO), "SPL"},
      {raw_swap_to(false, MIN_SQRT_RATIO), "SPL"},
      {raw_swap_to(false, above(MIN_SQRT_RATIO)), "SPL", true},
      {raw_swap_to(false, above(MIN_SQRT_RATIO)), "", false, MIN_SQRT_RATIO},
      {raw_swap_to(false, HIGHEST_POOL_PRICE), ""},
      {raw_swap_to(false, MAX_SQRT_RATIO), "SPL"},
      // Only a pool at the highest price takes a limit just below it on a swap down.
      {raw_swap_to(true, below(HIGHEST_POOL_PRICE)), "SPL", true},
      {raw_swap_to(true, below(HIGHEST_POOL_PRICE)), "", false, HIGHEST_POOL_PRICE},
      // A pool beyond the usable ticks' prices, as a recorded state may be: a limit at
      // the last usable tick, which a price becomes, is taken there in the direction
      // back towards them, and refused at the starting price.
      {R"({"name": "swap", "args": {"amount1_in": 0.001, "price_limit": 0}})", "SPL", true},
      {R"({"name": "swap", "args": {"amount1_in": 0.001, "price_limit": 0}})", "", false, above(MIN_SQRT_RATIO)},
      {raw_swap_to(false, lowest_usable), "", false, below(lowest_usable)},
      {raw_swap_to(true, highest_usable), "SPL", true},
      {raw_swap_to(true, highest_usable), "", false, above(highest_usable)},
      {R"({"name": "swap", "args": {"amount0_in": 10, "price_limit": 1e28}})", "", false, HIGHEST_POOL_PRICE},
      // Beyond the usable prices, a swap further out still stops at its limit.
      {raw_swap_to(true, above(MIN_SQRT_RATIO)), "", false, below(lowest_usable)},
      {raw_swap_to(false, HIGHEST_POOL_PRICE), "", false, above(highest_usable)},
      // A limit on the wrong side of the starting price: refused there, not whatever it.
      {R"({"name": "swap", "args": {"amount0_in": 10, "price_limit": 1}})", "SPL", true},
      // A collect over swapped ticks runs and takes nothing.
      {R"({"name": "collect", "args": {"tick_lower": 600, "tick_upper": -600, "amount_ratio_0": 1, "amount_ratio_1": 1}})",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json + " from " + text_of(row.price));
    uniswap_v3::testing::PoolHarness harness(pool_params(row.price));
    const core::EthAddr agent =
        harness.add_wallet("agent", *decimal::Decimal::from_str("1e27"), *decimal::Decimal::from_str("1e27"));
    // Liquidity around the price, and the position the burn and collect rows refer to.
    for (const RawUniswapV3Action& setup : {uniswap_v3::testing::raw_mint(195000, 205000, wideint::u128{1} << 50),
                                            uniswap_v3::testing::raw_mint(-600, 600, wideint::u128{1} << 40)}) {
      const auto done = harness.run(setup, agent);
      ASSERT_TRUE(done) << done.error().alternate();
    }

    const serial::Value written = written_action(row.json);
    const std::unique_ptr<sim::ActionJudge> judge = harness.pool().action_judge();
    ASSERT_NE(judge, nullptr);
    const sim::ActionJudgement later = judge->judge(sim::DocumentAction{written, agent, "action"});

    auto request = harness.pool().build_payload(core::ArcStr("test"), agent, written);
    ASSERT_TRUE(request);
    const auto ran = harness.run_request(std::move(**request));
    const std::string pool_text = ran ? "" : std::string(ran.error().chain().back());
    EXPECT_EQ(pool_text, row.pool_text);
    // Refused at the build exactly where the pool refuses whatever its state.
    EXPECT_EQ(later.refusal.has_value() || !later.unread.empty(), !pool_text.empty() && !row.by_state) << judged(later);
    if (!row.by_state) {
      EXPECT_NE(judged(later).find(pool_text), std::string::npos) << judged(later);
    }
    if (pool_text.empty()) {
      EXPECT_EQ(judged(later), "");
    }
  }
}

TEST(ActionJudgement, ARefusedValueNamesItsArgumentAndWhatItIs) {
  struct Case {
    std::string json;
    std::string finding;  // "field: message (cause)"
  };
  const std::vector<Case> cases{
      {R"({"name": "swap", "args": {"amount0_in": 1e30}})",
       "args.amount0_in: expected an amount, a number: 1e30 is too large, beyond the decimal range of "
       "±79228162514264337593543950335 (Invalid amount)"},
      {R"({"name": "mint", "args": {"price_lower": 1, "price_upper": 1e40, "amount0": 1}})",
       "args.price_upper: expected a price, a number: 1e40 is too large, beyond the decimal range of "
       "±79228162514264337593543950335 (Invalid price)"},
      {R"({"name": "mint", "args": {"price_lower": "NaN", "price_upper": 2, "amount0": 1}})",
       "args.price_lower: expected a price, a number (Invalid price)"},
      {R"({"name": "mint", "args": {"price_lower": -1700, "price_upper": 2000, "amount0": 1}})",
       "args.price_lower: expected a price from 0 up: -1700 is negative (Negative price)"},
      {R"({"name": "burn", "args": {"price_lower": 1, "price_upper": 2, "amount1": -0.5}})",
       "args.amount1: expected an amount from 0 up: -0.5 is negative (Negative amount)"},
      {R"({"name": "collect", "args": {"tick_lower": -60, "tick_upper": 60, "amount_ratio_0": "NaN", "amount_ratio_1": 1}})",
       "args.amount_ratio_0: expected a share from 0 to 1, a number (Invalid amount_ratio)"},
      {R"({"name": "collect", "args": {"tick_lower": -60, "tick_upper": 60, "amount0": 1, "amount1": -1}})",
       "args.amount1: expected an amount from 0 up: -1 is negative (Negative amount)"},
      {R"({"name": "swap", "args": {"amount1_out": -3}})",
       "args.amount1_out: expected an amount from 0 up: -3 is negative (Negative amount)"},
      {R"({"name": "mint", "args": {"price_lower": 1, "price_upper": 2, "amount0_desired": 1, "amount1_desired": 1, "amount0_min": 0, "amount1_min": -1}})",
       "args.amount1_min: expected an amount from 0 up: -1 is negative (Negative amount)"},
      {R"({"name": "mint", "args": {"tick_lower": -60, "tick_upper": 60, "amount": "-0"}})",
       "args.amount: expected an amount from 0 up: -0 is negative (Negative amount)"},
      {R"({"name": "mint", "args": {"tick_lower": -900000, "tick_upper": 60, "amount": 1}})",
       "args.tick_lower: expected a tick from -887272 to 887272, the ticks the pool takes: -900000 is below them "
       "(TLM)"},
      {R"({"name": "raw_burn", "args": {"tick_lower": -60, "tick_upper": 900000, "amount": 1}})",
       "args.tick_upper: expected a tick from -887272 to 887272, the ticks the pool takes: 900000 is above them (TUM)"},
      {R"({"name": "mint", "args": {"price_lower": 0.0005, "price_upper": 0.00050001, "amount": 1}})",
       "args.price_lower: expected prices in two ticks of the pool's, whose spacing is 10: price_lower 0.0005 and "
       "price_upper 0.00050001 both become tick 200310, a range of no width (TLU)"},
      {R"({"name": "mint", "args": {"tick_lower": 10, "tick_upper": 25, "amount": 1}})",
       "args.tick_upper: expected a tick on the pool's spacing of 10, a multiple of it: 25 is not, the nearest usable "
       "ticks being 20 and 30 (Condition failed: `tick % tick_spacing == Signed::ZERO` (5 vs 0))"},
      {R"({"name": "raw_mint", "args": {"tick_lower": -887272, "tick_upper": 887270, "amount": 1}})",
       "args.tick_lower: expected a tick on the pool's spacing of 10, a multiple of it: -887272 is not, the nearest "
       "usable tick being -887270 (Condition failed: `tick % tick_spacing == Signed::ZERO` (-2 vs 0))"},
      // The limit each way at the two ends of the prices a pool can hold, by the bound
      // it does not keep.
      {R"({"name": "raw_swap", "args": {"zero_for_one": true, "amount_specified": 5, "sqrt_price_limit_x96": 4295128739}})",
       "args.sqrt_price_limit_x96: expected a limit above the lowest price the pool takes, 4295128739 as a "
       "square-root price, since a swap of token0 for token1 lowers the price and stops above its limit: 4295128739 "
       "is not above it (SPL)"},
      {R"({"name": "raw_swap", "args": {"zero_for_one": false, "amount_specified": 5, "sqrt_price_limit_x96": 0}})",
       "args.sqrt_price_limit_x96: expected a limit above the lowest price the pool takes, 4295128739 as a "
       "square-root price, since a swap of token1 for token0 raises the price and stops below its limit: 0 is not "
       "above it (SPL)"},
      {R"({"name": "swap", "args": {"amount0_in": 1, "sqrt_price_limit_x96": "1461446703485210103287273052203988822378723970341"}})",
       "args.sqrt_price_limit_x96: expected a limit below the highest price the pool takes, "
       "1461446703485210103287273052203988822378723970341 as a square-root price, since a swap of token0 for token1 "
       "lowers the price and stops above its limit: 1461446703485210103287273052203988822378723970341 is not below "
       "it (SPL)"},
      {R"({"name": "swap", "args": {"amount1_in": 1, "sqrt_price_limit_x96": "1461446703485210103287273052203988822378723970342"}})",
       "args.sqrt_price_limit_x96: expected a limit below the end of the prices the pool takes, "
       "1461446703485210103287273052203988822378723970342 as a square-root price, since a swap of token1 for token0 "
       "raises the price and stops below its limit: 1461446703485210103287273052203988822378723970342 is not below "
       "it (SPL)"},
      {R"({"name": "swap", "args": {"amount1_in": 1, "price_limit": 0}})", ""},  // the starting state's to refuse
      {R"({"name": "swap", "args": {"amount0_in": 1, "price_limit": 0}})", ""},
      {R"({"name": "mint", "args": {"price_lower": 0, "price_upper": 2000, "amount1": 50}})", ""},
      {R"({"name": "mint", "args": {"tick_lower": -60, "tick_upper": 60, "amount": 0}})", ""},
      {R"({"name": "burn", "args": {"tick_lower": -60, "tick_upper": 60, "amount_ratio": -1}})", ""},  // a warning
      {R"({"name": "raw_swap", "args": {"zero_for_one": true, "amount_specified": -5}})", ""},
  };
  const UniswapV3 pool(pool_params());
  for (const Case& c : cases) {
    const serial::Value written = written_action(c.json);
    const sim::ActionJudgement judgement =
        pool.action_judge()->judge(sim::DocumentAction{written, core::EthAddr{}, "action"});
    const std::string shown = judgement.refusal ? judgement.refusal->field + ": " + judgement.refusal->message + " (" +
                                                      judgement.refusal->cause + ")"
                                                : "";
    EXPECT_EQ(shown, c.finding) << c.json;
  }
}

TEST(ActionJudgement, APoolReasonThatIsACodeIsToldInWordsBeforeIt) {
  const UniswapV3 pool(pool_params());
  const auto judge = pool.action_judge();
  EXPECT_EQ(judge->reason_in_words("SPL"),
            "expected a price limit on the side the swap moves the price to, below the pool's price for a swap of "
            "token0 for token1 and above it for one of token1 for token0, within the prices the pool takes: SPL");
  EXPECT_EQ(judge->reason_in_words("TLM"), "expected a lower tick from -887272 up: TLM");
  const std::string depleted = "Wallet 0x1b1B569BC799682257848A97973a27aB021a4CA1 (WETH) is depleted, needed 1 more !";
  EXPECT_EQ(judge->reason_in_words(depleted), depleted);  // says what it is itself
  EXPECT_EQ(judge->reason_in_words("SPLIT"), "SPLIT");
}

// The pool starts near 0.0005 WETH per USDC, whose inverse is about 2000.
TEST(ActionJudgement, ARangeFarFromTheStartingPriceIsWarnedOfWithTheInverseWhereItIsNear) {
  const UniswapV3 pool(pool_params());
  const auto warnings = [&](std::string_view range) {
    const serial::Value written =
        written_action(std::string(R"({"name": "mint", "args": {)") + std::string(range) + R"(, "amount": 1}})");
    std::vector<std::string> shown;
    for (const sim::ActionFinding& w :
         pool.action_judge()->judge(sim::DocumentAction{written, core::EthAddr{}, "a"}).warnings)
      shown.push_back(w.field + ": " + w.message);
    return shown;
  };
  const std::string start =
      "args.price_lower: expected a range near the pool's starting price, 0.00049994 WETH per USDC: ";
  EXPECT_EQ(
      warnings(R"("price_lower": 1800, "price_upper": 2200)"),
      std::vector<std::string>{start + "price_lower 1800 and price_upper 2200 both lie more than a factor of 10 above "
                                       "it, so the position starts out of range, holding only USDC, and earns no fee "
                                       "until the price reaches it (the starting price inverted is 2000.24: are the "
                                       "prices written as USDC per WETH?)"});
  EXPECT_EQ(
      warnings(R"("price_lower": 0.00001, "price_upper": 0.00002)"),
      std::vector<std::string>{start + "price_lower 0.00001 and price_upper 0.00002 both lie more than a factor of 10 "
                                       "below it, so the position starts out of range, holding only WETH, and earns no "
                                       "fee until the price reaches it"});
  EXPECT_TRUE(warnings(R"("price_lower": 0.00001, "price_upper": 0.0004)").empty());  // one price near
  EXPECT_TRUE(warnings(R"("price_lower": 0.0004, "price_upper": 0.0006)").empty());
  EXPECT_TRUE(warnings(R"("tick_lower": 100000, "tick_upper": 100010)").empty());  // ticks are not prices
}

TEST(ActionJudgement, ASecondMintUnderOneLabelAtAnotherRangeIsWarnedOf) {
  const UniswapV3 pool(pool_params());
  const auto judge = pool.action_judge();
  const auto mint = [&](std::string_view range, std::string_view place, const core::EthAddr& sender) {
    const serial::Value written = written_action(std::string(R"({"name": "mint", "args": {"token_id": "lp", )") +
                                                 std::string(range) + R"(, "amount": 1}})");
    return judge->judge(sim::DocumentAction{written, sender, place}).warnings;
  };
  const core::EthAddr alice = sim::address_from_name("alice");
  const core::EthAddr bob = sim::address_from_name("bob");
  EXPECT_TRUE(mint(R"("tick_lower": -60, "tick_upper": 60)", "first", alice).empty());
  EXPECT_TRUE(mint(R"("tick_lower": -60, "tick_upper": 60)", "again", alice).empty());  // the same range
  EXPECT_TRUE(mint(R"("tick_lower": -120, "tick_upper": 60)", "bob's", bob).empty());   // another owner's label
  const auto warnings = mint(R"("tick_lower": -120, "tick_upper": 60)", "second", alice);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].field, "args.token_id");
  EXPECT_EQ(warnings[0].message,
            "expected a label of one range: lp labels the position minted at first (tick_lower -60, tick_upper 60), "
            "and the pool refuses a second mint under it at another range (tick_lower -120, tick_upper 60) once that "
            "one has run");
}

}  // namespace
