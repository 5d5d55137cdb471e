/*
 * Flips ticks in a map of 256-bit words and checks what the search for the next initialised tick
 * then reads from them. Flips pass through a view that records each change in a log, so they can
 * be undone, while searches read the words directly. Fixed cases pin the word edges, the rounding
 * of negative ticks and the refusals, and a seeded random test compares the search with an ordered
 * set.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "kvq/uniswap_v3/state/tick_bitmap.hpp"
#include "revertible/panic_text.hpp"

#include "kvq/revertible/revertible_log.hpp"
#include "kvq/revertible/views.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I24;
using wideint::U256;
using WordsLog = revertible::RevertibleLog<revertible::change_t<BitmapWords>>;

// Each call makes a fresh view over the same words and log, so the changes of successive flips
// gather in one log and revert together.
std::expected<void, TickNotSpaced> flip(BitmapWords& words, WordsLog& log, std::int32_t tick, std::int32_t spacing) {
  return flip_tick(revertible::view_of(words, log.recorder()), I24(tick), I24(spacing));
}

TEST(TickBitmap, FlipCreatesTheWordOnceAndKeepsItWhenCleared) {
  BitmapWords words;
  WordsLog log;
  ASSERT_TRUE(flip(words, log, -60, 60));
  // Tick -60 at spacing 60 compresses to -1, which is the last bit, 255, of word -1.
  EXPECT_EQ(words, (BitmapWords{{-1, U256::pow2(255)}}));
  EXPECT_EQ(log.size(), 2u);  // the word created, then its bit flipped
  ASSERT_TRUE(flip(words, log, -60, 60));
  EXPECT_EQ(words, (BitmapWords{{-1, U256(0)}}));
  EXPECT_EQ(log.size(), 3u);
  // Reverting also undoes the word's creation, so the map ends empty rather than holding a zero
  // word.
  std::move(log).revert(words);
  EXPECT_TRUE(words.empty());
}

TEST(TickBitmap, MisalignedTickIsRefusedWithoutAnyChange) {
  BitmapWords words;
  WordsLog log;
  // The remainder takes the tick's sign, so -30 at spacing 60 gives -30, not 30.
  const struct {
    std::int32_t tick, spacing, remainder;
  } cases[] = {{30, 60, 30}, {-30, 60, -30}, {7, 10, 7}};
  for (const auto& c : cases) {
    auto flipped = flip(words, log, c.tick, c.spacing);
    ASSERT_FALSE(flipped);
    EXPECT_EQ(flipped.error().remainder, c.remainder);
  }
  EXPECT_EQ(TickNotSpaced{30}.message(), "Condition failed: `tick % tick_spacing == Signed::ZERO` (30 vs 0)");
  EXPECT_TRUE(words.empty());
  EXPECT_TRUE(log.empty());
}

TEST(TickBitmap, NextInitializedTickWithinOneWord) {
  BitmapWords only_zero;
  WordsLog log;
  ASSERT_TRUE(flip(only_zero, log, 0, 1));
  // Without a hit the answer is the word's edge: going up from -1 at spacing 60 starts at
  // compressed 0, whose word ends at 255 * 60 = 15300. Tick -61 must round down to -2, so the
  // search starts at -1 and ends at that word's edge, -60; rounding towards zero would start it at
  // 0 and give 15300.
  const struct {
    const char* name;
    // Brace-initialising the array where it is declared keeps the BitmapWords{} temporaries bound
    // here alive as long as the array.
    const BitmapWords& words;
    std::int32_t tick, spacing;
    bool lte;
    std::int32_t next;
    bool initialized;
  } cases[] = {
      {"at or below, found", only_zero, 5, 1, true, 0, true},
      {"at or below, own tick", only_zero, 0, 1, true, 0, true},
      {"at or below, word -1 empty", only_zero, -1, 1, true, -256, false},
      {"above, next word", only_zero, -1, 1, false, 0, true},
      {"above, none in word", only_zero, 0, 1, false, 255, false},
      {"empty, spacing 60 above", BitmapWords{}, -1, 60, false, 15300, false},
      {"empty, -61 compresses to -2", BitmapWords{}, -61, 60, false, -60, false},
  };
  for (const auto& c : cases) {
    const BitmapWords before = c.words;
    auto [next, initialized] = next_initialized_tick_within_one_word(c.words, I24(c.tick), I24(c.spacing), c.lte);
    EXPECT_EQ(next.value(), c.next) << c.name;
    EXPECT_EQ(initialized, c.initialized) << c.name;
    EXPECT_EQ(c.words, before) << c.name;  // the search creates no word
  }
}

// A zero spacing is a broken configuration: the run stops rather than dividing by zero.
TEST(TickBitmap, ZeroSpacingStopsTheRun) {
  BitmapWords words;
  WordsLog log;
  EXPECT_EQ(kvq::testing::panic_text([&] { (void)flip(words, log, 60, 0); }),
            "attempt to calculate the remainder with a divisor of zero");
  EXPECT_EQ(kvq::testing::panic_text([&] { next_initialized_tick_within_one_word(words, I24(60), I24(0), true); }),
            "attempt to divide by zero");
  EXPECT_TRUE(words.empty());
}

// Against a plain set of ticks: the search returns the nearest initialised tick in
// the word, or the word's edge. One repeated search answers each query alike, though
// the queries jump between words, present and absent.
TEST(TickBitmap, SearchAgreesWithASetOfTicks) {
  std::mt19937 rng(17);
  for (int round = 0; round < 40; ++round) {
    const std::int32_t spacing = std::array{1, 10, 60, 200}[round % 4];
    BitmapWords words;
    WordsLog log;
    std::set<std::int32_t> ticks;
    // Flips reach words -3 to 2 and queries words -4 to 3, so some queries land in words that were
    // never created.
    std::uniform_int_distribution<std::int32_t> compressed(-700, 700);
    for (int i = 0; i < 60; ++i) {
      const std::int32_t t = compressed(rng) * spacing;
      ASSERT_TRUE(flip(words, log, t, spacing));
      // A tick drawn twice is cleared by its second flip, so the set drops it as well.
      if (!ticks.erase(t)) ticks.insert(t);
    }
    BitmapSearch repeated(words);
    for (int q = 0; q < 200; ++q) {
      const std::int32_t tick = std::uniform_int_distribution<std::int32_t>(-800 * spacing, 800 * spacing)(rng);
      // Division rounded down, as C++ truncates: -61 at spacing 60 gives -1 - 1 = -2, while -60
      // stays -1.
      const std::int32_t c = tick / spacing - (tick < 0 && tick % spacing != 0 ? 1 : 0);
      for (bool lte : {true, false}) {
        // The upward search excludes the tick's own position, so from compressed 255 it starts at
        // 256, in the next word.
        const std::int32_t base = lte ? c : c + 1;
        const std::int32_t word_low = (base >> 8) * 256;
        std::int32_t expected = lte ? word_low * spacing : (word_low + 255) * spacing;
        bool found = false;
        if (lte) {
          // The entry before upper_bound is the greatest tick at or below the query; the check
          // against begin() must come first, as nothing precedes it.
          auto it = ticks.upper_bound(c * spacing);
          if (it != ticks.begin() && *std::prev(it) >= word_low * spacing) {
            expected = *std::prev(it);
            found = true;
          }
        } else {
          auto it = ticks.lower_bound(base * spacing);
          if (it != ticks.end() && *it <= (word_low + 255) * spacing) {
            expected = *it;
            found = true;
          }
        }
        auto [next, initialized] = next_initialized_tick_within_one_word(words, I24(tick), I24(spacing), lte);
        ASSERT_EQ(next.value(), expected) << "tick " << tick << " spacing " << spacing << " lte " << lte;
        ASSERT_EQ(initialized, found);
        ASSERT_EQ(repeated.next_initialized_tick(I24(tick), I24(spacing), lte), std::pair(next, initialized))
            << "tick " << tick << " spacing " << spacing << " lte " << lte;
      }
    }
  }
}

}  // namespace
}  // namespace kvq::uniswap_v3
