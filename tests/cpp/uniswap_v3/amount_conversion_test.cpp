// The integer forms of payload documents and the conversions of amounts and
// liquidity into pool units.
#include <gtest/gtest.h>

#include <string>

#include "kvq/serial/io.hpp"
#include "kvq/sim/sim_int.hpp"
#include "kvq/sim/sim_uint.hpp"
#include "kvq/uniswap_v3/actions/amount_conversion.hpp"
#include "kvq/uniswap_v3/math/sqrt_price_math.hpp"

namespace {

namespace ks = kvq::serial;
using kvq::decimal::Decimal;
using kvq::wideint::U160;
using kvq::wideint::U256;
using namespace kvq::uniswap_v3;

// Returns either the value in decimal or the error message, so that accepted and refused inputs
// can share one table of expected strings. The value is widened to 256 bits for printing.
template <class T>
std::string read_text(std::string_view json) {
  auto x = ks::from_json<T>(json);
  if (!x) return x.error().message();
  return x->value.is_zero() ? "0" : kvq::wideint::to_string(U256(x->value));
}

std::string read_u128(std::string_view json) {
  auto x = ks::from_json<kvq::sim::SimUint128>(json);
  if (!x) return x.error().message();
  return kvq::wideint::to_string(U256::from_u128(x->value));
}

// Signed counterpart of the readers above: a negative value keeps its minus sign in the result.
std::string read_i(std::string_view json) {
  auto x = ks::from_json<kvq::sim::SimInt256>(json);
  return x ? kvq::wideint::to_string(x->value) : x.error().message();
}

TEST(SimUintTest, AcceptedFormsAndRefusals) {
  // An exponent is allowed on whole digits only, and the result must fit 128 bits: 3e38 is below
  // 2^128 - 1, about 3.4e38, while 4e38 is above. 0e99 is refused although its value would be
  // zero. Bare numbers with an exponent arrive as floating point and are judged by their printed
  // form, so 1e15, printed as 1000000000000000.0, fails on its fraction while 1e16 passes. Blanks
  // are not trimmed, and messages repeat the text as received.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1000", "1000"},
      {R"("1000")", "1000"},
      {R"("1_000")", "1000"},
      {R"("0x3e8")", "1000"},
      {R"("0X3E8")", "1000"},
      {R"("0o1750")", "1000"},
      {R"("0b1111101000")", "1000"},
      {R"("1e3")", "1000"},
      {R"("0x1e5")", "485"},  // the radix rule comes before the exponent
      {R"("1E5")", "100000"},
      {R"("")", "0"},
      {R"("0x")", "0"},
      {R"("_")", "0"},
      {R"("0x0")", "0"},
      {"1e18", "1000000000000000000"},
      {"1e16", "10000000000000000"},
      {R"("3e38")", "300000000000000000000000000000000000000"},
      {R"("340282366920938463463374607431768211455")", "340282366920938463463374607431768211455"},
      {"1e15", "Invalid number: 1000000000000000.0"},
      {"1.0", "Invalid number: 1.0"},
      {"2.5e20", "Invalid number: 2.5e20"},
      {R"("1.5e3")", "Invalid number: 1.5e3"},
      {R"("-1")", "Invalid number: -1"},
      {R"(" 1000")", "Invalid number:  1000"},
      {R"("4e38")", "Invalid number: 4e38"},
      {R"("1e39")", "Invalid number: 1e39"},
      {R"("0e99")", "Invalid number: 0e99"},
      {R"("340282366920938463463374607431768211456")", "Invalid number: 340282366920938463463374607431768211456"},
      {"true", "data did not match any variant of untagged enum UintParser"},
      {"null", "data did not match any variant of untagged enum UintParser"},
      {"{}", "data did not match any variant of untagged enum UintParser"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(read_u128(json), expected) << json;
  // 160 bits reach further; the limit is 2^160 - 1.
  EXPECT_EQ(read_text<kvq::sim::SimUint160>(R"("0xffffffffffffffffffffffffffffffffffffffff")"),
            "1461501637330902918203684832716283019655932542975");
  // This is 2^160, the first value past the limit. The underscore is not the reason for the
  // refusal, since 1_000 is accepted above.
  EXPECT_EQ(read_text<kvq::sim::SimUint160>(R"("0x1_0000000000000000000000000000000000000000")"),
            "Invalid number: 0x1_0000000000000000000000000000000000000000");
}

TEST(SimIntTest, AcceptedFormsAndRefusals) {
  // The range is lopsided, as in two's complement: -2^255 is accepted and +2^255 is refused. A
  // minus sign combines with an exponent or a radix prefix, but a plus sign does not combine with
  // an exponent.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("-1e6")", "-1000000"},
      {R"("+5")", "5"},
      {R"("-0x10")", "-16"},
      {R"("1_000")", "1000"},
      {"-887272", "-887272"},
      {R"("-57896044618658097711785492504343953926634992332820282019728792003956564819968")",
       "-57896044618658097711785492504343953926634992332820282019728792003956564819968"},
      {R"("57896044618658097711785492504343953926634992332820282019728792003956564819968")",
       "Invalid number: 57896044618658097711785492504343953926634992332820282019728792003956564819968"},
      {R"("+1e3")", "Invalid number: +1e3"},
      {"1000.0", "Invalid number: 1000.0"},
      {R"("1e-3")", "Invalid number: 1e-3"},
      {R"("1e3.0")", "Invalid number: 1e3.0"},
      {"[1]", "data did not match any variant of untagged enum IntParser"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(read_i(json), expected) << json;
  auto tick = [](std::string_view json) {
    auto x = ks::from_json<kvq::sim::SimInt24>(json);
    return x ? std::to_string(x->value.value()) : x.error().message();
  };
  // The 24-bit range runs from -2^23 = -8388608 to 2^23 - 1 = 8388607, and both ends are tried
  // together with the next value outside. 1e7 is well formed but too large.
  EXPECT_EQ(tick(R"("-8388608")"), "-8388608");
  EXPECT_EQ(tick("8388607"), "8388607");
  EXPECT_EQ(tick("8388608"), "Invalid number: 8388608");
  EXPECT_EQ(tick(R"("-8388609")"), "Invalid number: -8388609");
  EXPECT_EQ(tick(R"("1e7")"), "Invalid number: 1e7");
}

TEST(SimIntegerTest, WrittenFormsReadBack) {
  // Inverting all bits of zero gives the largest 128-bit value, so the round trip covers both ends
  // of the range.
  kvq::sim::SimUint128 zero{0}, max{~kvq::wideint::u128{0}};
  // Unsigned values are written as quoted hex and signed ones as quoted decimal. Both are strings,
  // so a large value does not pass through a floating-point number on the way back.
  EXPECT_EQ(*ks::to_json(zero), R"("0x0")");
  EXPECT_EQ(*ks::to_json(max), R"("0xffffffffffffffffffffffffffffffff")");
  for (const auto& x : {zero, max}) {
    EXPECT_EQ(ks::from_json<kvq::sim::SimUint128>(*ks::to_json(x)).value(), x);
    EXPECT_EQ(ks::from_msgpack<kvq::sim::SimUint128>(*ks::to_msgpack(x)).value(), x);
  }
  kvq::sim::SimInt24 low{kvq::wideint::I24(-887272)};
  EXPECT_EQ(*ks::to_json(low), R"("-887272")");
  // The leading byte marks a MessagePack string of 7 bytes, the length of -887272 with its sign.
  EXPECT_EQ(*ks::to_msgpack(low), std::string("\xa7-887272"));
}

std::string units(std::string_view amount, int decimals) {
  auto x = amount_to_units(Decimal::from_str(amount).value(), static_cast<std::uint8_t>(decimals));
  return x ? kvq::wideint::to_string(U256::from_u128(*x)) : x.error().message;
}

TEST(AmountToUnitsTest, ScalesTruncatesAndRefuses) {
  // The amount is multiplied by 10^decimals and cut, not rounded: 1.23456 with 2 decimals is
  // 123.456 and gives 123. The scaled value must still fit a Decimal, whose largest value is 2^96
  // - 1, about 7.9e28, so 10^12 with 18 decimals overflows. The power of ten has to fit by itself
  // too: zero passes with 28 decimals but not with 30. The sign is tested rather than the value,
  // which makes -0 negative.
  const struct {
    std::string_view amount;
    int decimals;
    std::string_view expected;
  } cases[] = {
      {"1.5", 18, "1500000000000000000"},
      {"1.23456", 2, "123"},
      {"1.23456789", 6, "1234567"},
      {"0.0000009", 6, "0"},
      {"0", 28, "0"},
      {"79228162514264337593543950335", 0, "79228162514264337593543950335"},
      {"7922816251426433759354395033.5", 1, "79228162514264337593543950335"},
      {"-1", 6, "Negative amount"},
      {"-0", 6, "Negative amount"},
      {"1000000000000", 18, "Amount with decimal overflow"},
      {"0", 30, "Amount with decimal overflow"},
      {"-1000000000000", 18, "Amount with decimal overflow"},  // the scale is judged first
      {"nan", 6, "Invalid amount"},
  };
  for (const auto& c : cases) EXPECT_EQ(units(c.amount, c.decimals), c.expected) << c.amount;
  // Liquidity is scaled by half the sum of both tokens' decimals: 18 and 6 give 10^12. With 18 and
  // 7 the sum is 25, which has no whole half, so the call returns an error.
  auto liquidity = [](std::string_view amount, int d0, int d1) {
    auto x = liquidity_amount_to_units(Decimal::from_str(amount).value(), static_cast<std::uint8_t>(d0),
                                       static_cast<std::uint8_t>(d1));
    return x ? kvq::wideint::to_string(U256::from_u128(*x)) : x.error().message;
  };
  EXPECT_EQ(liquidity("1", 18, 6), "1000000000000");
  EXPECT_EQ(liquidity("1", 18, 7), "not implemented: Odd decimals is not supported yet");
}

std::string text(const std::expected<U256, ConversionError>& x) {
  return x ? kvq::wideint::to_string(*x) : x.error().message;
}

TEST(LiquidityFormulaTest, ExactFloorsAndErrorTexts) {
  // In units of 2^96 the two bounds are 1 and 2, which makes the results easy to check. Amount1 is
  // liquidity times (b - a), so 1000 stays 1000. Liquidity from amount0 is amount times a times b
  // over (b - a), so 1000 gives 2000. The reverse halves it, and 2001 gives 1000.5, cut to 1000.
  const U160 a = *U160::try_from(Q96), b = *U160::try_from(U256::pow2(97));
  EXPECT_EQ(text(liquidity_for_amount1(a, b, 1000)), "1000");
  EXPECT_EQ(text(amount1_for_liquidity(a, b, 1000)), "1000");
  EXPECT_EQ(text(liquidity_for_amount0(a, b, 1000)), "2000");
  EXPECT_EQ(text(amount0_for_liquidity(a, b, 2000)), "1000");
  EXPECT_EQ(text(amount0_for_liquidity(a, b, 2001)), "1000");  // floors
  // Equal bounds leave a width of zero to divide by. Both directions report this as an error
  // value, but only the amount1 formula puts its own name in front.
  EXPECT_EQ(text(liquidity_for_amount1(a, a, 1000)), "Overflow in liquidity_for_amount1: division by zero");
  EXPECT_EQ(text(liquidity_for_amount0(a, a, 1000)), "division by zero");
  // Amount0 is also divided by the lower bound, so a zero there fails even though the width is not
  // zero.
  EXPECT_EQ(text(amount0_for_liquidity(U160(0), b, 1)), "division by zero");
  // The narrowest possible range divides by 1, so the largest 256-bit amount times 2^96 cannot fit
  // the result.
  const U160 next = *U160::try_from(Q96 + 1);
  EXPECT_EQ(text(liquidity_for_amount1(a, next, U256::max())), "Overflow in liquidity_for_amount1: ovewrflow");
  // A misordered pair is an error value, not a stop of the run.
  for (const auto& r : {liquidity_for_amount0(b, a, 1), liquidity_for_amount1(b, a, 1), amount0_for_liquidity(b, a, 1),
                        amount1_for_liquidity(b, a, 1)})
    EXPECT_EQ(text(r), "assertion failed: sqrt_ratio_x96_a <= sqrt_ratio_x96_b");
}

}  // namespace
