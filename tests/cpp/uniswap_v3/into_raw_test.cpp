// User-level actions into raw ones against a fake pool: ranges, liquidity by region,
// the refusals, and the sound behaviour where a literal reading would go wrong.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/actions/into_raw.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::uniswap_v3;
using kvq::core::EthAddr;
using kvq::wideint::I24;
using kvq::wideint::u128;
using kvq::wideint::U160;
using kvq::wideint::U256;

// Sets only the last of the 20 bytes, so addr(9) is the address that the JSON texts below spell as
// 0x, zeros and a final 9.
EthAddr addr(std::uint8_t last) {
  EthAddr::Bytes b{};
  b[19] = last;
  return EthAddr(b);
}

// Stands in for the pool the conversion reads from. The tests write its public fields directly,
// and the overrides return them unchanged, so a test can also set up values such as a spacing of
// 0.
class FakePool final : public PoolView {
 public:
  std::uint8_t d0 = 18, d1 = 18;
  std::int64_t spacing = 60;
  I24 tick{0};
  U160 price = *get_sqrt_ratio_at_tick(I24(0));
  // Keyed by owner, lower tick and upper tick as plain integers; all three must match for a
  // position to be found.
  std::map<std::tuple<EthAddr, int, int>, PositionView> positions;

  // The current price exactly on a tick.
  void at_tick(int t) {
    // Tick and price are separate fields, so both are set together; changing just one would leave
    // the pool reporting a price outside its own tick.
    tick = I24(t);
    price = *get_sqrt_ratio_at_tick(I24(t));
  }

  std::uint8_t decimals0() const override { return d0; }
  std::uint8_t decimals1() const override { return d1; }
  std::int64_t tick_spacing() const override { return spacing; }
  I24 current_tick() const override { return tick; }
  U160 sqrt_price_x96() const override { return price; }
  std::optional<PositionView> find_position(const EthAddr& owner, I24 lower, I24 upper) const override {
    auto it = positions.find({owner, lower.value(), upper.value()});
    if (it == positions.end()) return std::nullopt;
    return it->second;
  }
};

// The acting address whenever an action has no `from`.
const EthAddr kSender = addr(1);

// The raw action's written form, or the conversion's error text.
std::string convert(const FakePool& pool, std::string_view user_json) {
  // A reading failure gets its own prefix, so a test that expects a refusal by the conversion
  // can't pass because of a malformed action.
  auto action = ks::from_json<PyUniswapV3Action>(user_json);
  if (!action) return "unreadable: " + action.error().text();
  auto raw = into_raw(*action, pool, kSender);
  if (!raw) return raw.error().message;
  return *ks::to_json(*raw);
}

// Both arguments are JSON members without surrounding braces, for example "amount":1, and each may
// hold several members separated by commas.
std::string mint_args(std::string_view range, std::string_view amount) {
  return R"({"name":"mint","args":{)" + std::string(range) + "," + std::string(amount) + "}}";
}

// The liquidity of a converted mint or burn.
u128 liquidity_of(const FakePool& pool, std::string_view user_json) {
  // The reading result is dereferenced unchecked, so `user_json` must be a readable action. It
  // must also be a mint or a burn, since std::get below throws for another operation.
  auto raw = into_raw(*ks::from_json<PyUniswapV3Action>(user_json), pool, kSender);
  EXPECT_TRUE(raw) << user_json << ": " << (raw ? "" : raw.error().message);
  // EXPECT_TRUE records the failure but lets the function go on, so it has to return before `raw`
  // is dereferenced.
  if (!raw) return 0;
  if (const auto* mint = std::get_if<RawMint>(&raw->op)) return mint->amount.value;
  return std::get<RawBurn>(raw->op).amount.value;
}

TEST(IntoRawTest, RangesAndDirectLiquidity) {
  FakePool pool;
  // With 6 and 18 decimals a direct liquidity is scaled by 10^((6 + 18) / 2) = 10^12, so "2.5"
  // becomes 2.5 * 10^12, or 0x246139ca800. The price 0.0005 becomes 5 * 10^8 in raw units, which
  // falls in tick 200311 and aligns down to 200310.
  pool.d0 = 6;
  pool.spacing = 10;
  // Ticks given directly pass unchanged, even unaligned and beyond the pool's bounds.
  EXPECT_EQ(
      convert(pool, mint_args(R"("tick_lower":-15,"tick_upper":900000,"token_id":"lp")", R"("amount":"2.5")")),
      R"({"name":"raw_mint","args":{"tick_lower":"-15","tick_upper":"900000","amount":"0x246139ca800","token_id":"lp"}})");
  // Prices become aligned ticks, not reordered: bounds the wrong way round are a range
  // the pool refuses, as the pool's check says.
  EXPECT_EQ(convert(pool, R"({"name":"burn","args":{"from":"0x0000000000000000000000000000000000000009",)"
                          R"("price_lower":"0","price_upper":"0.0005","amount":1}})"),
            R"({"name":"raw_burn","args":{"from":"0x0000000000000000000000000000000000000009",)"
            R"("tick_lower":"-887270","tick_upper":"200310","amount":"0xe8d4a51000"}})");
  EXPECT_EQ(convert(pool, R"({"name":"burn","args":{"price_lower":"0.0005","price_upper":"0","amount":1}})"), "TLU");
  // 7 + 18 = 25 is odd, so half of it is not a whole power of ten.
  pool.d0 = 7;
  EXPECT_EQ(convert(pool, mint_args(R"("tick_lower":0,"tick_upper":10)", R"("amount":1)")),
            "not implemented: Odd decimals is not supported yet");
  // The decimals are still 7 and 18 here, so these texts also show that the range is checked
  // before the liquidity is scaled; the same goes for the spacing of 0 below.
  EXPECT_EQ(convert(pool, mint_args(R"("price_lower":"-1","price_upper":1)", R"("amount":1)")), "Negative price");
  EXPECT_EQ(convert(pool, mint_args(R"("price_lower":"nan","price_upper":1)", R"("amount":1)")), "Invalid price");
  pool.spacing = 0;
  EXPECT_EQ(convert(pool, mint_args(R"("price_lower":1,"price_upper":2)", R"("amount":1)")), "Invalid tick spacing");
}

TEST(IntoRawTest, MintByDesiredAmountsTakesTheLimitingToken) {
  FakePool pool;
  // Tick 100 lies inside the range, so both tokens count. One token0 allows a liquidity of about
  // 40.7 * 10^18 and two token1 about 57.9 * 10^18, which makes token0 the limit.
  pool.at_tick(100);
  const std::string range = R"("tick_lower":-600,"tick_upper":600)";
  const u128 l = liquidity_of(pool, mint_args(range, R"("amount0_desired":"1","amount1_desired":"2",)"
                                                     R"("amount0_min":0,"amount1_min":0)"));
  // A liquidity of 0 would need nothing and pass the first check below without proving anything.
  ASSERT_GT(l, 0U);
  // The liquidity needs no more than was offered, and a millionth more would.
  const U160 a = *get_sqrt_ratio_at_tick(I24(-600)), b = *get_sqrt_ratio_at_tick(I24(600)), p = pool.price;
  // In range, token0 covers the stretch from the current price to the upper bound and token1 the
  // stretch from the lower bound to the current price.
  auto needs = [&](u128 liquidity) {
    return std::pair(*amount0_for_liquidity(p, b, U256::from_u128(liquidity)),
                     *amount1_for_liquidity(a, p, U256::from_u128(liquidity)));
  };
  const U256 offered0(1'000'000'000'000'000'000ULL), offered1(2'000'000'000'000'000'000ULL);
  EXPECT_TRUE(needs(l).first <= offered0 && needs(l).second <= offered1);
  // The millionth leaves room for integer rounding, so the test asks for a nearly maximal
  // liquidity rather than the exact maximum. The extra 1 makes `more` larger even when the
  // division gives 0.
  const u128 more = l + l / 1'000'000 + 1;
  EXPECT_TRUE(needs(more).first > offered0 || needs(more).second > offered1);
  // Minimums above what the liquidity needs give liquidity 0, not an error.
  EXPECT_EQ(liquidity_of(pool, mint_args(range, R"("amount0_desired":"1","amount1_desired":"2",)"
                                                R"("amount0_min":"1.5","amount1_min":0)")),
            0U);
  // Below the range only token0 counts, above it only token1.
  pool.at_tick(-1000);
  // The token that should not count is offered as 0, so letting it limit the mint would give 0
  // instead of the liquidity of the one-token mint.
  EXPECT_EQ(liquidity_of(pool, mint_args(range, R"("amount0_desired":"1","amount1_desired":"0",)"
                                                R"("amount0_min":0,"amount1_min":0)")),
            liquidity_of(pool, mint_args(range, R"("amount0":"1")")));
  pool.at_tick(1000);
  EXPECT_EQ(liquidity_of(pool, mint_args(range, R"("amount0_desired":"0","amount1_desired":"1",)"
                                                R"("amount0_min":0,"amount1_min":0)")),
            liquidity_of(pool, mint_args(range, R"("amount1":"1")")));
}

TEST(IntoRawTest, MintByOneTokenRefusesARangeThatNeedsOnlyTheOther) {
  FakePool pool;
  const std::string range = R"("tick_lower":-600,"tick_upper":600)";
  // The upper tick is exclusive: a price exactly on it already counts as above the range.
  pool.at_tick(600);  // at the upper bound: above, token1 only
  EXPECT_EQ(convert(pool, mint_args(range, R"("amount0":"1")")),
            "Mint by amount0 impossible: at the current price the range needs only token1");
  pool.at_tick(-601);
  EXPECT_EQ(convert(pool, mint_args(range, R"("amount1":"1")")),
            "Mint by amount1 impossible: at the current price the range needs only token0");
  // The stretch from the lower bound to the price has no width here, so no amount of token1 could
  // determine a liquidity.
  pool.at_tick(-600);  // on the lower bound: in range, but all token0
  EXPECT_EQ(convert(pool, mint_args(range, R"("amount1":"1")")),
            "Mint by amount1 impossible: at the current price the range needs only token0");
}

TEST(IntoRawTest, PriceOnTheLowerBoundIsInRange) {
  FakePool pool;
  pool.at_tick(-600);
  const std::string range = R"("tick_lower":-600,"tick_upper":600)";
  const U160 a = *get_sqrt_ratio_at_tick(I24(-600)), b = *get_sqrt_ratio_at_tick(I24(600));
  const U256 one(1'000'000'000'000'000'000ULL);
  // With the price on the lower bound, the stretch that token0 covers is the whole range from a to
  // b.
  const u128 expected = liquidity_for_amount0(a, b, one)->low128();
  ASSERT_GT(expected, 0U);
  // Token1 is offered too, but its stretch has no width, so it must neither limit the result nor
  // make the conversion fail.
  EXPECT_EQ(liquidity_of(pool, mint_args(range, R"("amount0_desired":"1","amount1_desired":"1",)"
                                                R"("amount0_min":0,"amount1_min":0)")),
            expected);
  EXPECT_EQ(liquidity_of(pool, mint_args(range, R"("amount0":"1")")), expected);
  const std::string burn = R"({"name":"burn","args":{)" + range;
  EXPECT_EQ(liquidity_of(pool, burn + R"(,"amount0":"1"}})"), expected);
  // A burn by amount1 gives 0 in the position where a mint by amount1 is refused.
  EXPECT_EQ(liquidity_of(pool, burn + R"(,"amount1":"1"}})"), 0U);
}

// Two prices in one tick make a range of no width, which the pool refuses whatever its
// state: refused before the amounts' arithmetic divides by that width.
TEST(IntoRawTest, ARangeWithinOneSpacingStep) {
  FakePool pool;
  // At spacing 60 the prices fall in ticks 9 and 19, and both align down to 0.
  const std::string range = R"("price_lower":"1.001","price_upper":"1.002")";  // both align to tick 0
  // One tick on each side of the empty range, so that both the token0-only and the token1-only
  // region are tried.
  for (const int tick : {-100, 100}) {
    pool.at_tick(tick);
    EXPECT_EQ(convert(pool, mint_args(range, R"("amount0":"1")")), "TLU");
    EXPECT_EQ(convert(pool, mint_args(range, R"("amount1":"1")")), "TLU");
    EXPECT_EQ(convert(pool, mint_args(range, R"("amount":"1")")), "TLU");
    EXPECT_EQ(convert(pool, R"({"name":"burn","args":{)" + range + R"(,"amount0":"1"}})"), "TLU");
  }
}

TEST(IntoRawTest, RatiosReadThePositionOfTheActingAddress) {
  FakePool pool;
  const EthAddr other = addr(9);
  // A liquidity of 1001, with 10 of token0 and 7 of token1 to collect. The sender holds a
  // different position on the same ticks, so the result shows whose position was read.
  pool.positions[{other, -60, 60}] = PositionView{1001, 10, 7};
  pool.positions[{kSender, -60, 60}] = PositionView{5, 0, 0};
  const std::string from = R"("from":"0x0000000000000000000000000000000000000009","tick_lower":-60,"tick_upper":60)";
  auto burn = [&](std::string_view ratio) {
    return liquidity_of(pool, R"({"name":"burn","args":{)" + from + R"(,"amount_ratio":)" + std::string(ratio) + "}}");
  };
  EXPECT_EQ(burn(R"("0.5")"), 500U);  // floor of 1001 × 0.5
  // Ratios outside 0 to 1 are clamped, not refused: 1.5 burns the whole 1001 and -0.2 burns
  // nothing. NaN has no place in that order and is refused below.
  EXPECT_EQ(burn(R"("1.5")"), 1001U);
  EXPECT_EQ(burn(R"("1")"), 1001U);
  EXPECT_EQ(burn(R"("-0.2")"), 0U);
  EXPECT_EQ(convert(pool, R"({"name":"burn","args":{)" + from + R"(,"amount_ratio":"nan"}})"), "Invalid amount ratio");
  // Without `from` the sender's own position counts; no position counts as none.
  EXPECT_EQ(liquidity_of(pool, R"({"name":"burn","args":{"tick_lower":-60,"tick_upper":60,"amount_ratio":1}})"), 5U);
  EXPECT_EQ(liquidity_of(pool, R"({"name":"burn","args":{"tick_lower":0,"tick_upper":60,"amount_ratio":1}})"), 0U);
  // Each token has its own ratio: half of 10 is 5, and the ratio 2 is clamped to 1, which requests
  // all 7.
  EXPECT_EQ(convert(pool, R"({"name":"collect","args":{)" + from + R"(,"amount_ratio_0":"0.5","amount_ratio_1":2}})"),
            R"({"name":"raw_collect","args":{"from":"0x0000000000000000000000000000000000000009",)"
            R"("tick_lower":"-60","tick_upper":"60","amount_0_requested":"0x5","amount_1_requested":"0x7"}})");
  EXPECT_EQ(convert(pool, R"({"name":"collect","args":{)" + from + R"(,"amount_ratio_0":"NaN","amount_ratio_1":2}})"),
            "Invalid amount_ratio");
  // Amounts are scaled by each token's own decimals and cut off: 0.5 at 18 decimals is 5 * 10^17,
  // while 1.0000009 at 6 decimals is 1000000.9 and becomes 1000000, or 0xf4240.
  pool.d1 = 6;
  EXPECT_EQ(convert(pool, R"({"name":"collect","args":{"tick_lower":-60,"tick_upper":60,"amount0":"0.5",)"
                          R"("amount1":"1.0000009"}})"),
            R"({"name":"raw_collect","args":{"tick_lower":"-60","tick_upper":"60",)"
            R"("amount_0_requested":"0x6f05b59d3b20000","amount_1_requested":"0xf4240"}})");
}

TEST(IntoRawTest, SwapsSetDirectionSignAndLimit) {
  FakePool pool;
  // The sign tells which side is fixed: positive for an exact input, negative for an exact output.
  // The direction follows the token paid in, so amount0_in and amount1_out both give zero_for_one
  // true. Without a limit in the action, the raw form has none either.
  const struct {
    std::string_view args;
    std::string_view raw;
  } cases[] = {
      {R"("amount0_out":1)", R"("zero_for_one":false,"amount_specified":"-1000000000000000000")"},
      {R"("amount0_in":"0.5")", R"("zero_for_one":true,"amount_specified":"500000000000000000")"},
      {R"("amount1_in":0)", R"("zero_for_one":false,"amount_specified":"0")"},
      {R"("amount1_out":"2","sqrt_price_limit_x96":"0x1e5")",
       R"("zero_for_one":true,"amount_specified":"-2000000000000000000","sqrt_price_limit_x96":"0x1e5")"},
      // A price limit becomes the square-root price of its aligned tick (here 0).
      {R"("amount0_in":1,"price_limit":"1.0059")",
       R"("zero_for_one":true,"amount_specified":"1000000000000000000","sqrt_price_limit_x96":"0x1000000000000000000000000")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(convert(pool, R"({"name":"swap","args":{)" + std::string(c.args) + "}}"),
              R"({"name":"raw_swap","args":{)" + std::string(c.raw) + "}}")
        << c.args;
  // Both arguments are bad here, and the amount's error is the one reported, so the amount is
  // checked before the price limit.
  EXPECT_EQ(convert(pool, R"({"name":"swap","args":{"amount0_in":"nan","price_limit":"-1"}})"), "Invalid amount");
  EXPECT_EQ(convert(pool, R"({"name":"swap","args":{"amount0_in":"1","price_limit":"-1"}})"), "Negative price");
  // A negative input is refused rather than passed on, since its sign would turn the swap into an
  // exact output.
  EXPECT_EQ(convert(pool, R"({"name":"swap","args":{"amount0_in":"-1"}})"), "Negative amount");
}

TEST(IntoRawTest, RefusalsOfTicksAndWideLiquidity) {
  FakePool pool;
  // A liquidity computed from an amount needs the square-root price of both ticks, and -900000 has
  // none. A mint with a direct liquidity needs no such price, which is why tick 900000 passes in
  // the first test.
  EXPECT_EQ(convert(pool, mint_args(R"("tick_lower":-900000,"tick_upper":0)", R"("amount0":"1")")), "T");
  // Nearly 2^96 token0 units in the narrowest range at the top of the tick space.
  pool.d0 = 0;
  // The pool stands at tick 0, below this range, so token0 alone counts. The square-root price
  // there is near 2^64 and one tick widens it by about 1 part in 20000, so the liquidity comes to
  // about 2^96 * 2^64 * 20000, or roughly 2^174.
  EXPECT_EQ(convert(pool, mint_args(R"("tick_lower":887270,"tick_upper":887271)",
                                    R"("amount0":"79228162514264337593543950335")")),
            "Liquidity does not fit 128 bits");
}

}  // namespace
