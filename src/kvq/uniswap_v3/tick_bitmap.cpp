/*
 * Finds the next set bit of a tick bitmap, at or below a tick when `lte` holds and strictly above
 * it otherwise, without leaving one 256-bit word. The tick is divided by the spacing to give a
 * compressed index, a mask drops the bits on the wrong side, and the bit found is multiplied back
 * into a tick. With no bit left, the result is the tick at the word's far edge and false.
 */
#include "kvq/uniswap_v3/tick_bitmap.hpp"

#include <fmt/format.h>

#include <bit>

namespace kvq::uniswap_v3 {

using wideint::U256;

std::string TickNotSpaced::message() const {
  return fmt::format("Condition failed: `tick % tick_spacing == Signed::ZERO` ({} vs {})", remainder, 0);
}

namespace {

// An absent word reads as zero, so the map need not store empty words.
U256 word_at(const BitmapWords& words, std::int16_t w) {
  auto it = words.find(w);
  return it == words.end() ? U256{} : it->second;
}

unsigned lowest_set_bit(const U256& x) {
  for (unsigned i = 0; i < 4; ++i)
    if (x.limbs[i] != 0) return 64 * i + static_cast<unsigned>(std::countr_zero(x.limbs[i]));
  return 256;
}

// Ticks wrap like the 24-bit arithmetic they model.
wideint::I24 tick_of(std::int64_t compressed, std::int32_t spacing) {
  return wideint::I24::from_pattern(static_cast<std::uint32_t>(compressed * spacing));
}

}  // namespace

std::pair<wideint::I24, bool> next_initialized_tick_within_one_word(const BitmapWords& words, wideint::I24 tick,
                                                                    wideint::I24 spacing, bool lte) {
  const std::int32_t s = spacing.value();
  if (s == 0) kvq::panic(kvq::kDivideByZero);
  std::int32_t c = tick.value() / s;
  // Division truncates towards zero, so a negative tick off the spacing is moved down: -61 over 60
  // gives -1, then -2.
  if (tick.value() < 0 && tick.value() % s != 0) --c;
  if (lte) {
    const BitPosition at = bit_position(c);
    // Bits 0 to `at.bit`, inclusive: bit 3 gives 8 - 1 + 8 = 15. Adding the power twice avoids
    // 2^256 when the bit is 255.
    const U256 mask = U256::pow2(at.bit) - U256(1) + U256::pow2(at.bit);
    const U256 masked = word_at(words, at.word) & mask;
    if (masked.is_zero()) return {tick_of(std::int64_t{c} - at.bit, s), false};
    const unsigned m = masked.bit_width() - 1;
    return {tick_of(std::int64_t{c} - (at.bit - m), s), true};
  }
  const BitPosition at = bit_position(c + 1);
  const U256 mask = ~(U256::pow2(at.bit) - U256(1));
  const U256 masked = word_at(words, at.word) & mask;
  if (masked.is_zero()) return {tick_of(std::int64_t{c} + 1 + (255 - at.bit), s), false};
  // `masked` is not zero here, so `l` lies between `at.bit` and 255 and the difference below
  // cannot go negative.
  const unsigned l = lowest_set_bit(masked);
  return {tick_of(std::int64_t{c} + 1 + (l - at.bit), s), true};
}

}  // namespace kvq::uniswap_v3
