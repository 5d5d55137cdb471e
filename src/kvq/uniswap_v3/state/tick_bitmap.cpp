/*
 * Builds the two texts that describe a tick off the spacing, and runs the shared one-word search
 * directly on a map of words.
 */
#include "kvq/uniswap_v3/state/tick_bitmap.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvq::uniswap_v3 {

std::string TickNotSpaced::message() const {
  return fmt::format("Condition failed: `tick % tick_spacing == Signed::ZERO` ({} vs {})", remainder, 0);
}

std::string off_spacing_words(wideint::I24 tick, wideint::I24 spacing) {
  // A negative spacing counts by its magnitude, so that below + step lies above the tick; the text
  // still prints the spacing as given.
  const std::int32_t step = spacing.value() < 0 ? -spacing.value() : spacing.value();
  // The multiples either side of the tick, towards minus infinity first.
  const std::int32_t remainder = spacing_remainder(tick, wideint::I24(step));
  // With tick -5 and step 10, a remainder of -5 becomes 5, giving -10 below and 0 above.
  const std::int32_t below = tick.value() - (remainder < 0 ? remainder + step : remainder);
  std::vector<std::string> usable;
  // A tick within the range keeps at least one neighbour, the one towards zero; near either end
  // the other may drop out, hence the singular wording.
  for (const std::int32_t near : {below, below + step})
    if (near >= MIN_TICK.value() && near <= MAX_TICK.value()) usable.push_back(fmt::to_string(near));
  return fmt::format(
      "expected a tick on the pool's spacing of {}, a multiple of it: {} is not, the nearest usable {} "
      "being {}",
      spacing.value(), tick.value(), usable.size() == 1 ? "tick" : "ticks", fmt::join(usable, " and "));
}

std::pair<wideint::I24, bool> next_initialized_tick_within_one_word(const BitmapWords& words, wideint::I24 tick,
                                                                    wideint::I24 spacing, bool lte) {
  return detail::search_within_one_word([&](std::int16_t at) { return detail::find_word(words, at); }, tick, spacing,
                                        lte);
}

}  // namespace kvq::uniswap_v3
