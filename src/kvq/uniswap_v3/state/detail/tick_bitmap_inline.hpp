#pragma once
// The bodies of tick_bitmap.hpp's inline search: a swap searches at every step, and
// compiled into its loop, the search keeps its operands in registers.
#include <bit>
#include <cstdint>
#include <utility>

#include "kvq/base/force_inline.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3::detail {

// The highest set bit of `word` at or below `bit`, a limb at a time; 256 for none.
inline unsigned highest_set_bit_to(const wideint::U256* word, unsigned bit) {
  if (word == nullptr) return 256;
  const unsigned limb = bit / 64;
  // Bits 0 ..= bit % 64 of the limb: a shift by 64 would be undefined, so two shifts.
  std::uint64_t masked = word->limbs[limb] & ((std::uint64_t{2} << (bit % 64)) - 1);
  for (unsigned i = limb + 1; i-- > 0; masked = i > 0 ? word->limbs[i - 1] : 0)
    if (masked != 0) return 64 * i + 63 - static_cast<unsigned>(std::countl_zero(masked));
  return 256;
}

// The lowest set bit of `word` at or above `bit`; 256 for none.
inline unsigned lowest_set_bit_from(const wideint::U256* word, unsigned bit) {
  if (word == nullptr) return 256;
  const unsigned limb = bit / 64;
  std::uint64_t masked = word->limbs[limb] & (~std::uint64_t{0} << (bit % 64));
  for (unsigned i = limb; i < 4; masked = ++i < 4 ? word->limbs[i] : 0)
    if (masked != 0) return 64 * i + static_cast<unsigned>(std::countr_zero(masked));
  return 256;
}

// Ticks wrap like the 24-bit arithmetic they model.
inline wideint::I24 tick_of(std::int64_t compressed, std::int32_t spacing) {
  return wideint::I24::from_pattern(static_cast<std::uint32_t>(compressed * spacing));
}

// The search within one word, over whatever gives the word at a word position (none for
// an absent word).
template <class WordAt>
KVQ_FORCE_INLINE inline std::pair<wideint::I24, bool> search_within_one_word(WordAt&& word_at, wideint::I24 tick,
                                                                             wideint::I24 spacing, bool lte) {
  const std::int32_t s = spacing.value();
  if (s == 0) kvq::panic(kvq::kDivideByZero);
  std::int32_t c = tick.value() / s;
  if (tick.value() < 0 && tick.value() % s != 0) --c;
  if (lte) {
    const BitPosition at = bit_position(c);
    const unsigned m = highest_set_bit_to(word_at(at.word), at.bit);
    if (m == 256) return {tick_of(std::int64_t{c} - at.bit, s), false};
    return {tick_of(std::int64_t{c} - (at.bit - m), s), true};
  }
  const BitPosition at = bit_position(c + 1);
  const unsigned l = lowest_set_bit_from(word_at(at.word), at.bit);
  if (l == 256) return {tick_of(std::int64_t{c} + 1 + (255 - at.bit), s), false};
  return {tick_of(std::int64_t{c} + 1 + (l - at.bit), s), true};
}

inline const wideint::U256* find_word(const BitmapWords& words, std::int16_t at) {
  const auto it = words.find(at);
  return it == words.end() ? nullptr : &it->second;
}

}  // namespace kvq::uniswap_v3::detail

namespace kvq::uniswap_v3 {

inline const wideint::U256* BitmapSearch::word_at(std::int16_t at) {
  if (at != at_) {
    word_ = detail::find_word(*words_, at);
    at_ = at;
  }
  return word_;
}

inline std::pair<wideint::I24, bool> BitmapSearch::next_initialized_tick(wideint::I24 tick, wideint::I24 spacing,
                                                                         bool lte) {
  return detail::search_within_one_word([this](std::int16_t at) { return word_at(at); }, tick, spacing, lte);
}

}  // namespace kvq::uniswap_v3
