/*
 * Computes the next block window to fetch and whether an idle cache may fetch it yet, from plain
 * numbers and without state.
 */
#include "kvq/market_data/engine_access/prefetch_window.hpp"

#include <algorithm>
#include <limits>

namespace kvq::market_data {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Comparing with the room left avoids computing a sum that would wrap.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - a;
  return b > room ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::optional<BlockWindow> next_window(const WindowRule& rule, std::uint64_t cached_up_to,
                                       std::optional<std::uint64_t> stop_block, std::uint64_t block) {
  const std::uint64_t reach = std::max(block, cached_up_to);
  const std::uint64_t start = rule.ignore_past ? reach : cached_up_to;
  std::uint64_t stop = saturating_add(reach, rule.chunk_size);
  // The last block is inclusive and the window's end is not, hence the 1. With `cached_up_to` 100,
  // block 120, chunk 50 and stop block 150, the window is [100, 151), or [120, 151) when ignoring
  // the past.
  if (stop_block) stop = std::min(stop, saturating_add(*stop_block, 1));
  // A stop block below the start cuts the window to nothing, like an empty one.
  if (stop <= start) return std::nullopt;
  return BlockWindow{start, stop};
}

bool within_look_ahead(const WindowRule& rule, std::uint64_t cached_up_to, std::uint64_t block) {
  return cached_up_to <= saturating_add(block, rule.max_cache);
}

}  // namespace kvq::market_data
