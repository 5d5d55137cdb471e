// Prices to ticks: the worked examples, the refusals, and agreement bit for bit with
// an independent Python transcription over 100,000 random prices and decimal pairs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kvq/uniswap_v3/actions/price_to_tick.hpp"

namespace {

using kvq::decimal::Decimal;
using kvq::uniswap_v3::price_to_tick;

Decimal dec(std::string_view text) { return Decimal::from_str(text).value(); }

// The case of 2000 with decimals 18 and 6 shows the direction: the raw ratio is 2e-9, near tick
// -200311.2, and spacing 60 gives -200280, where rounding down would give -200340. Price zero
// takes the lowest tick, -887272, aligned to -887220, and a price beyond the top of the range ends
// at 887272.
TEST(PriceToTickTest, AlignsTowardZero) {
  struct Case {
    std::string_view price;
    int d0, d1;
    std::int64_t spacing;
    std::int32_t tick;
  };
  const Case cases[] = {
      {"0.0005", 6, 18, 10, 200310}, {"2000", 18, 6, 60, -200280},
      {"1", 18, 18, 1, 0},           {"0", 18, 18, 60, -887220},
      {"-0", 6, 6, 60, -887220},     {"1.0001", 0, 0, 1, 1},
      {"1.00010001", 0, 0, 1, 1},    {"79228162514264337593543950335", 0, 20, 1, 887272},
      {"0.99", 0, 0, 10, -100},      {"1000000", 0, 0, 8388607, 0},
  };
  for (const auto& c : cases) {
    auto tick =
        price_to_tick(dec(c.price), static_cast<std::uint8_t>(c.d0), static_cast<std::uint8_t>(c.d1), c.spacing);
    ASSERT_TRUE(tick) << c.price;
    EXPECT_EQ(tick->value(), c.tick) << c.price;
  }
}

TEST(PriceToTickTest, RefusesWhatHasNoTick) {
  EXPECT_EQ(price_to_tick(Decimal::nan(), 6, 6, 60).error().message, "Invalid price");
  EXPECT_EQ(price_to_tick(dec("-0.5"), 6, 6, 60).error().message, "Negative price");
  EXPECT_EQ(price_to_tick(dec("1"), 6, 6, 0).error().message, "Invalid tick spacing");
  // 8388608 is 2^23, one more than the largest spacing accepted in the table above.
  EXPECT_EQ(price_to_tick(dec("1"), 6, 6, 8388608).error().message, "Invalid tick spacing");
}

TEST(PriceToTickTest, AgreesWithTheReference) {
  const std::string path = std::string(std::getenv("KVQ_TEST_WORK")) + "/price_ticks.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int checked = 0, wrong = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string text;
    int d0 = 0, d1 = 0;
    std::int64_t spacing = 0;
    std::int32_t expected = 0;
    fields >> text >> d0 >> d1 >> spacing >> expected;
    auto tick = price_to_tick(dec(text), static_cast<std::uint8_t>(d0), static_cast<std::uint8_t>(d1), spacing);
    ++checked;
    // A refusal counts as a mismatch too. The first five mismatches are printed and the rest just
    // counted, which keeps a systematic error from flooding the log.
    if (!tick || tick->value() != expected) {
      if (++wrong <= 5) ADD_FAILURE() << line << " gave " << (tick ? tick->value() : 0);
    }
  }
  // Guards against a short or empty file, which could otherwise pass with no mismatches.
  EXPECT_EQ(checked, 100000);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
