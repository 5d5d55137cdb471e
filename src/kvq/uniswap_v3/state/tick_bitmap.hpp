#pragma once
// The tick bitmap: one bit per multiple of the tick spacing, so that a swap finds the
// next initialised tick without scanning the ticks. Compressed tick c = tick / spacing
// lives in word c >> 8 (arithmetic), bit c & 255; a word is four 64-bit limbs, least
// significant first. Absent words read as zero; a flip creates its word and never
// removes it.
//
// `flip_tick` works on any recorded view of the word map: the pool state's (recording
// into the request's change log) or a bare map with a log of its own (while a pool is
// assembled).
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "kvq/base/panic.hpp"
#include "kvq/uniswap_v3/types/range_check.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3 {

using BitmapWords = std::map<std::int16_t, wideint::U256>;

// A flipped tick that is not a multiple of the spacing.
struct TickNotSpaced {
  std::int32_t remainder = 0;
  // "Condition failed: `tick % tick_spacing == Signed::ZERO` (r vs 0)"
  std::string message() const;
  friend bool operator==(const TickNotSpaced&, const TickNotSpaced&) = default;
};

// What a tick off the spacing should have been, said before the text above: "expected a
// tick on the pool's spacing of 10, a multiple of it: 5 is not, the nearest usable ticks
// being 0 and 10" (only those within MIN_TICK..MAX_TICK).
std::string off_spacing_words(wideint::I24 tick, wideint::I24 spacing);

struct BitPosition {
  std::int16_t word = 0;
  unsigned bit = 0;
};

constexpr BitPosition bit_position(std::int32_t compressed) noexcept {
  return {static_cast<std::int16_t>(compressed >> 8), static_cast<unsigned>(compressed & 0xFF)};
}

// Toggles the bit of `tick`, recording the word's creation (when it was absent) and
// its previous value. A misaligned tick changes and records nothing.
template <class WordsView>
std::expected<void, TickNotSpaced> flip_tick(const WordsView& words, wideint::I24 tick, wideint::I24 spacing) {
  // A zero spacing is a broken pool configuration: the run stops instead of dividing by zero.
  if (spacing.value() == 0) kvq::panic(kvq::kRemainderByZero);
  const std::int32_t remainder = spacing_remainder(tick, spacing);
  if (remainder != 0) return std::unexpected(TickNotSpaced{remainder});
  const BitPosition at = bit_position(tick.value() / spacing.value());
  if (words.find(at.word) == nullptr) words.insert(at.word, wideint::U256{});
  const wideint::U256 old = *words.find(at.word);
  words.entry(at.word).set(old ^ wideint::U256::pow2(at.bit));
  return {};
}

// The next initialised tick at or below `tick` (lte) or strictly above it, searching
// only the word of the compressed tick (or of the one above it); without a set bit
// there, the word's lowest (lte) or highest tick and false.
std::pair<wideint::I24, bool> next_initialized_tick_within_one_word(const BitmapWords& words, wideint::I24 tick,
                                                                    wideint::I24 spacing, bool lte);

// The same search, repeated over words that do not change in between, as a swap's steps
// make it: the word last read is kept, so that the searches within one word look it up
// once.
class BitmapSearch {
 public:
  explicit BitmapSearch(const BitmapWords& words) : words_(&words) {}

  std::pair<wideint::I24, bool> next_initialized_tick(wideint::I24 tick, wideint::I24 spacing, bool lte);

 private:
  const wideint::U256* word_at(std::int16_t at);

  const BitmapWords* words_;
  // The position of the word read last; before the first, one no word has.
  std::int32_t at_ = std::numeric_limits<std::int32_t>::min();
  const wideint::U256* word_ = nullptr;  // none for an absent word
};

}  // namespace kvq::uniswap_v3

#include "kvq/uniswap_v3/state/detail/tick_bitmap_inline.hpp"  // IWYU pragma: export
