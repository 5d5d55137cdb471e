// Whole swaps against an independent transcription of the swap loop in Python's
// unbounded integers (gen_swaps.py): random pools of a few positions built by mints,
// then one swap each way, exact in or out, with and without a price limit; amounts,
// final price, tick, liquidity, fee growth and protocol fee compared exactly.
#include <gtest/gtest.h>

#include <string>

#include "kvq/base/panic.hpp"
#include "kvq/wideint/division.hpp"
#include "pool_harness.hpp"
#include "wideint/vector_check.hpp"

namespace kvq::uniswap_v3 {
namespace {

using kvq::testing::CaseStream;
using kvq::testing::hex;
using testing::PoolHarness;
using wideint::I24;
using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

constexpr std::int32_t kSpacings[] = {1, 10, 60, 200};
constexpr std::uint32_t kFees[] = {100, 500, 3000, 10000};
// Zero is listed twice, so about half the pools are drawn without a protocol fee.
constexpr std::uint8_t kFeeProtocols[] = {0, 0, 0x44, 0x54};

// C++ division truncates toward zero while Python's `//` rounds down, so one is taken off when
// there is a remainder and the signs differ: -7 by 60 gives -1, not 0.
std::int32_t floor_div(std::int32_t a, std::int32_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }
std::int32_t below(CaseStream& s, std::uint64_t n) { return static_cast<std::int32_t>(s.below(n)); }
// The result is unwrapped unchecked, so callers must keep the tick within -887272 to 887272.
U160 ratio(std::int32_t tick) { return *get_sqrt_ratio_at_tick(I24(tick)); }

struct PositionCase {
  std::int32_t lower, upper;
  u128 amount;
};

// As gen_swaps.py's pool_case and swap_case draw them.
std::string swap_line(CaseStream& s) {
  // Draws consume the stream, so their order and number must stay in step with the generator;
  // moving one shifts the values that follow.
  const std::int32_t spacing = kSpacings[s.below(4)];
  const std::uint32_t fee = kFees[s.below(4)];
  const std::uint8_t fee_protocol = kFeeProtocols[s.below(4)];
  const std::int32_t centre = below(s, 1'600'000) - 800'000;
  const std::int32_t spread = std::array{1, 4, 40, 400}[s.below(4)];
  std::vector<PositionCase> positions;
  const std::int32_t count = 1 + below(s, 6);
  for (std::int32_t i = 0; i < count; ++i) {
    // The extra step on both sides makes the range straddle the centre. With centre -7, spacing 60
    // and draws of 0, `lower` is (-1 - 0 - 1) * 60 = -120 and `upper` is (-1 + 0 + 1) * 60 = 0.
    std::int32_t lower = (floor_div(centre, spacing) - below(s, static_cast<std::uint64_t>(spread)) - 1) * spacing;
    std::int32_t upper = (floor_div(centre, spacing) + below(s, static_cast<std::uint64_t>(spread)) + 1) * spacing;
    const std::int32_t bits = 1 + below(s, 100);
    const u128 amount = 1 + s.bits(static_cast<unsigned>(bits)).low128();
    // The largest usable multiple of the spacing, for example 887220 at spacing 60.
    const std::int32_t bound = 887272 / spacing * spacing;
    positions.push_back({std::max(lower, -bound), std::min(upper, bound), amount});
  }
  // An odd window centres the offset on zero: spread 4 and spacing 60 give 481 values, -240 to
  // 240. The start may therefore lie outside the positions.
  const std::int32_t window = 2 * spread * spacing + 1;
  const std::int32_t offset = below(s, static_cast<std::uint64_t>(window)) - spread * spacing;
  // The upper clamp is 887271 because the ratio of the next tick is needed too.
  const std::int32_t start_tick = std::clamp(centre + offset, -887272, 887271);
  const U256 low = ratio(start_tick);
  const U256 high = ratio(start_tick + 1);
  // The remainder keeps the price at or above this tick's ratio and below the next one's, so the
  // price usually falls between ticks.
  const U160 price = *U160::try_from(low + s.bits(160) % (high - low));
  const I24 tick = *get_tick_at_sqrt_ratio(price);

  const bool zero_for_one = s.below(2) == 1;
  // One word carries several choices: bit 0 the sign, where negative means exact output, the bits
  // from 2 up the width of 1 to 140, and bit 1 with the bits from 12 up a rare zero amount.
  const std::uint64_t w = s.word();
  const U256 magnitude = U256::from_u128(1) + s.bits(1 + static_cast<unsigned>((w >> 2) % 140));
  I256 amount = w & 1 ? -I256::from_bits(magnitude) : I256::from_bits(magnitude);
  if ((w & 2) != 0 && (w >> 12) % 64 == 0) amount = I256{};
  const std::uint64_t mode = s.below(4);
  U256 limit;
  // Mode 0 sets the limit one unit inside the extreme price, mode 1 a random distance from the
  // current price, and the other two modes the exact ratio of a nearby tick.
  if (mode == 0) {
    limit = zero_for_one ? U256(MIN_SQRT_RATIO) + U256::from_u128(1) : U256(MAX_SQRT_RATIO) - U256::from_u128(1);
  } else if (mode == 1) {
    const unsigned width = 1 + static_cast<unsigned>(s.below(150));
    const U256 x = s.bits(width);
    if (zero_for_one) {
      const U256 r = x % U256(price);
      limit = U256(price) - U256::from_u128(1) < r ? U256{} : U256(price) - U256::from_u128(1) - r;
    } else {
      limit = U256(price) + U256::from_u128(1) + x;
    }
    limit = std::max(std::min(limit, U256(MAX_SQRT_RATIO)), U256(MIN_SQRT_RATIO));
  } else {
    // A step of zero gives the ratio of the current tick, which is at or below the price, so an
    // upward swap can receive a limit on the wrong side.
    const std::int32_t step = (zero_for_one ? -1 : 1) * below(s, 3000);
    limit = ratio(std::clamp(tick.value() + step, -887272, 887272));
  }

  std::string inputs = fmt::format("{} {} {} {} {} |", spacing, fee, fee_protocol, hex(price), tick.value());
  for (const PositionCase& p : positions)
    inputs += fmt::format(" {}:{}:{}", p.lower, p.upper, hex(U256::from_u128(p.amount)));
  inputs += fmt::format(" | {} {} {}", zero_for_one ? 1 : 0, hex(amount), hex(limit));

  PoolHarness pool(testing::empty_pool(price, I24(spacing), fee, fee_protocol));
  for (const PositionCase& p : positions) {
    if (auto minted = pool.run(testing::raw_mint(p.lower, p.upper, p.amount), core::EthAddr{}); !minted)
      return inputs + " -> mint failed: " + minted.error().to_string();
  }
  // A refusal (E) and a stopped run (P) are written into the line like a result, so failures are
  // compared with the reference too.
  try {
    const auto swapped =
        pool.swap_amounts(RawSwap{std::nullopt, zero_for_one, {amount}, sim::SimUint160{*U160::try_from(limit)}});
    if (!swapped) return inputs + " -> E " + swapped.error().to_string();
    const UniswapV3State& state = pool.state();
    // Swap fees are taken in the token paid in, so its fee growth and protocol fee are the ones
    // reported.
    const std::size_t input = zero_for_one ? 0 : 1;
    return inputs + fmt::format(" -> {} {} {} {} {} {} {}", hex(swapped->first), hex(swapped->second),
                                hex(state.slot0.sqrt_price_x96), state.slot0.tick.value(),
                                hex(U256::from_u128(state.liquidity)), hex(state.fee_growth_global_x128[input]),
                                hex(U256::from_u128(state.protocol_fees[input])));
  } catch (const kvq::Panic& panic) {
    return inputs + " -> P " + panic.what();
  }
}

TEST(SwapDifferential, WholeSwapsMatchTheReference) {
  const auto vectors = kvq::testing::read_vectors("swaps.txt");
  EXPECT_EQ(kvq::testing::check_function("swap", vectors.at("swap"), swap_line), "");
}

}  // namespace
}  // namespace kvq::uniswap_v3
