// Every tick, price, amount and swap-step function against an independent transcription
// of the formulas in Python's unbounded integers (gen.py), over 100,000 shaped random
// cases each, outputs, error texts and rounding direction included.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "kvq/base/panic.hpp"
#include "kvq/uniswap_v3/math/full_math.hpp"
#include "kvq/uniswap_v3/math/sqrt_price_math.hpp"
#include "kvq/uniswap_v3/math/swap_math.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/wideint/division.hpp"
#include "wideint/vector_check.hpp"

namespace kvq::uniswap_v3 {
namespace {

using kvq::testing::CaseStream;
using kvq::testing::hex;
using wideint::i128;
using wideint::I24;
using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

using Line = std::function<std::string(CaseStream&)>;

// --- case shapes, as gen.py draws them ---

U256 operand(CaseStream& s) { return s.word() % 2 ? s.uint(256) : s.limbs(4); }

// The order and number of draws have to stay the same as in gen.py, here and in the other shapes,
// or the later cases no longer line up. One price in four comes from the full 160 bits; the others
// get a random bit width first, so that small prices turn up as often as large ones.
U160 price(CaseStream& s) {
  const std::uint64_t w = s.word();
  if (w % 4 == 0) return *U160::try_from(s.uint(160));
  // The remainder is 0 to 127, which makes the width 33 to 160 bits.
  const unsigned width = 33 + static_cast<unsigned>((w >> 2) % 128);
  // Setting the top bit gives the number exactly the chosen width; a width of 33 yields 2^32 to
  // 2^33 - 1. The widest still fits in a U160.
  return *U160::try_from(s.bits(width - 1) | U256::pow2(width - 1));
}

I24 tick(CaseStream& s) {
  const std::uint64_t w = s.word();
  // One tick in eight is an arbitrary 24-bit pattern, which can fall outside the range of the next
  // line and so reach the error texts.
  if (w % 8 == 0) return I24::from_pattern(static_cast<std::uint32_t>(w >> 3));
  // 1774545 is 2 * 887272 + 1, so both ends are included: a remainder of 0 gives -887272 and
  // 1774544 gives 887272.
  return I24(static_cast<std::int32_t>((w >> 3) % 1774545) - 887272);
}

u128 liquidity(CaseStream& s) { return s.uint(128).low128(); }

i128 signed_liquidity(CaseStream& s) {
  const std::uint64_t w = s.word();
  const i128 magnitude = static_cast<i128>(s.uint(127).low128());
  // Bit 0 selects the sign and bit 1 takes one more off a negative value. That reaches the lowest
  // i128: -(2^127 - 1) - 1 is -2^127, with no step overflowing.
  return w & 1 ? -magnitude - static_cast<i128>(w >> 1 & 1) : magnitude;
}

std::uint64_t fee(CaseStream& s) {
  static constexpr std::uint64_t TIERS[] = {0, 100, 500, 3000, 10000};
  const std::uint64_t w = s.word();
  // Remainders 0 to 4 pick a listed fee, and 5 to 7 draw one from 0 to 999,999, so a fee never
  // reaches 1,000,000.
  return w % 8 < 5 ? TIERS[w % 8] : (w >> 3) % 1'000'000;
}

// A quarter of the targets are unrelated to the current price, a quarter equal it, and the rest
// lie above or below it at a distance scaled to its size.
U160 swap_target(CaseStream& s, const U160& current) {
  const std::uint64_t w = s.word();
  const std::uint64_t mode = w % 4;
  if (mode == 0) return price(s);
  if (mode == 1) return current;
  // The added 1 keeps the distance above zero even when the shift clears every bit.
  const U256 delta = (current.value() >> static_cast<unsigned>((w >> 2) % 64)) + 1;
  // Bit 8 is not used by the mode or the shift, so the direction is independent of both. With a
  // shift of 0 the distance is current + 1, and the target stops at zero instead of wrapping.
  if (w >> 8 & 1) return current.value() < delta ? U160{} : *U160::try_from(current.value() - delta);
  // The sum is formed in 256 bits, so passing 160 bits can be seen and capped at the largest U160.
  const U256 raised = current.value() + delta;
  return raised.bit_width() > 160 ? U160::max() : *U160::try_from(raised);
}

// --- lines ---

std::string hex(i128 value) { return hex(I256::from_i128(value)); }
std::string hex(u128 value) { return hex(U256::from_u128(value)); }
std::string text(const U256& value) { return hex(value); }
std::string text(const U160& value) { return hex(value.value()); }
std::string text(const I256& value) { return hex(value); }
std::string text(I24 value) { return std::to_string(value.value()); }
// The fields are written in a fixed order that the vectors share: next price, amount in, amount
// out, fee.
std::string text(const SwapStep& s) {
  return hex(s.sqrt_ratio_next_x96.value()) + " " + hex(s.amount_in) + " " + hex(s.amount_out) + " " +
         hex(s.fee_amount);
}

// Turns one case into a line of text with three distinct endings: a plain result, "E" for a
// returned error and "P" for a panic. An error where a panic is expected therefore counts as a
// mismatch.
template <typename Compute>
std::string line(const std::string& inputs, Compute compute) {
  try {
    // The calculation is passed in as a callable so that it runs inside the try block, where its
    // panic can be caught.
    const auto result = compute();
    if (!result) return inputs + " -> E " + result.error().message();
    return inputs + " -> " + text(*result);
  } catch (const kvq::Panic& panic) {
    return inputs + " -> P " + panic.what();
  }
}

template <typename F>
Line ternary(F function) {
  return [function](CaseStream& s) {
    // Declarators are initialised from left to right, which fixes the order of the draws. As
    // arguments of a single call, their order would be unspecified.
    const U256 a = operand(s), b = operand(s), d = operand(s);
    return line(hex(a) + " " + hex(b) + " " + hex(d), [&] { return function(a, b, d); });
  };
}

template <typename F>
Line delta(F function) {
  return [function](CaseStream& s) {
    const U160 a = price(s), b = price(s);
    const u128 l = liquidity(s);
    // Drawn per case, so both rounding directions are covered, and printed as 0 or 1.
    const bool round_up = s.below(2);
    return line(text(a) + " " + text(b) + " " + hex(l) + " " + std::to_string(round_up),
                [&] { return function(a, b, l, round_up); });
  };
}

template <typename F>
Line signed_delta(F function) {
  return [function](CaseStream& s) {
    const U160 a = price(s), b = price(s);
    const i128 l = signed_liquidity(s);
    return line(text(a) + " " + text(b) + " " + hex(l), [&] { return function(a, b, l); });
  };
}

U256 next_amount(CaseStream& s, const U160& p) {
  const std::uint64_t w = s.word();
  // With r the number drawn, the amount is (2^256 - 1 - r) / p, so amount times price lands close
  // below 2^256, where the product is about to overflow. A zero price is possible and is kept away
  // from the division.
  if (w % 4 == 0 && !p.is_zero()) return (U256::max() - s.uint(224)) / p.value();
  return s.uint(256);
}

template <typename F>
Line next_price(F function) {
  return [function](CaseStream& s) {
    const U160 p = price(s);
    const u128 l = liquidity(s);
    // The amount depends on the price, so the price has to be drawn first.
    const U256 amount = next_amount(s, p);
    const bool flag = s.below(2);
    return line(text(p) + " " + hex(l) + " " + hex(amount) + " " + std::to_string(flag),
                [&] { return function(p, l, amount, flag); });
  };
}

std::string swap_case(CaseStream& s) {
  const U160 current = price(s);
  const U160 target = swap_target(s, current);
  const u128 l = liquidity(s);
  const std::uint64_t w = s.word();
  U256 magnitude = s.uint(255);
  // Zero has no sign, so it is replaced by 1 to keep the two directions of `remaining` distinct.
  if (magnitude.is_zero()) magnitude = 1;
  const I256 remaining = w & 1 ? -I256::from_bits(magnitude) : I256::from_bits(magnitude);
  const std::uint64_t pips = fee(s);
  return line(text(current) + " " + text(target) + " " + hex(l) + " " + hex(remaining) + " " + std::to_string(pips),
              [&] { return compute_swap_step(current, target, l, remaining, pips); });
}

void check_group(const std::string& group, const std::map<std::string, Line>& functions) {
  const auto vectors = kvq::testing::read_vectors("uniswap_v3_" + group + ".txt");
  // Equal sizes together with the name lookup below mean that the file and the table hold the same
  // functions, so neither side can have an extra one unnoticed.
  ASSERT_EQ(vectors.size(), functions.size()) << "vector file missing or incomplete";
  for (const auto& [name, function] : functions) {
    ASSERT_TRUE(vectors.contains(name)) << name;
    // An empty string means that every line agreed. A mismatch is reported without stopping the
    // other functions of the group.
    EXPECT_EQ(kvq::testing::check_function(name, vectors.at(name), function), "");
  }
}

TEST(V3MathDifferential, TickMath) {
  check_group("tick", {
                          {"get_sqrt_ratio_at_tick",
                           [](CaseStream& s) {
                             const I24 t = tick(s);
                             return line(text(t), [&] { return get_sqrt_ratio_at_tick(t); });
                           }},
                          {"get_tick_at_sqrt_ratio",
                           [](CaseStream& s) {
                             const U160 p = price(s);
                             return line(text(p), [&] { return get_tick_at_sqrt_ratio(p); });
                           }},
                      });
}

TEST(V3MathDifferential, FullMath) {
  check_group("full", {
                          {"mul_div", ternary(mul_div)},
                          {"mul_div_rounding_up", ternary(mul_div_rounding_up)},
                          {"div_rounding_up",
                           [](CaseStream& s) {
                             const U256 x = operand(s), y = operand(s);
                             return line(hex(x) + " " + hex(y), [&] { return div_rounding_up(x, y); });
                           }},
                      });
}

TEST(V3MathDifferential, AmountDeltas) {
  check_group("amount", {
                            {"get_amount0_delta", delta(get_amount0_delta)},
                            {"get_amount1_delta", delta(get_amount1_delta)},
                            {"get_amount0_delta_signed", signed_delta(get_amount0_delta_signed)},
                            {"get_amount1_delta_signed", signed_delta(get_amount1_delta_signed)},
                        });
}

TEST(V3MathDifferential, NextPrices) {
  check_group("price", {
                           {"get_next_sqrt_price_from_amount0_rounding_up",
                            next_price(get_next_sqrt_price_from_amount0_rounding_up)},
                           {"get_next_sqrt_price_from_amount1_rounding_down",
                            next_price(get_next_sqrt_price_from_amount1_rounding_down)},
                           {"get_next_sqrt_price_from_input", next_price(get_next_sqrt_price_from_input)},
                           {"get_next_sqrt_price_from_output", next_price(get_next_sqrt_price_from_output)},
                       });
}

// `swap_case` already takes the stream and returns a line, so it needs no adapter.
TEST(V3MathDifferential, SwapStep) { check_group("swap", {{"compute_swap_step", swap_case}}); }

}  // namespace
}  // namespace kvq::uniswap_v3
