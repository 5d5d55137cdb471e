#include "kvq/uniswap_v3/state/tick_bitmap.hpp"

#include <fmt/format.h>

namespace kvq::uniswap_v3 {

std::string TickNotSpaced::message() const {
  return fmt::format("Condition failed: `tick % tick_spacing == Signed::ZERO` ({} vs {})", remainder, 0);
}

std::pair<wideint::I24, bool> next_initialized_tick_within_one_word(const BitmapWords& words, wideint::I24 tick,
                                                                    wideint::I24 spacing, bool lte) {
  return detail::search_within_one_word([&](std::int16_t at) { return detail::find_word(words, at); }, tick, spacing,
                                        lte);
}

}  // namespace kvq::uniswap_v3
