#pragma once
// The window rule of the chunked prefetch cache: which blocks the next background
// fetch covers, and whether the cache may start one. Block arithmetic saturates at
// the largest 64-bit block.
#include <cstdint>
#include <optional>

namespace kvq::market_data {

// The blocks [start, stop) of one fetch.
struct BlockWindow {
  std::uint64_t start = 0;
  std::uint64_t stop = 0;
  friend bool operator==(const BlockWindow&, const BlockWindow&) = default;
};

struct WindowRule {
  bool ignore_past = false;      // start at the current block once it passed `cached_up_to`
  std::uint64_t chunk_size = 0;  // blocks a window reaches beyond the later of the two
  std::uint64_t max_cache = 0;   // look-ahead limit
};

// The window after `cached_up_to` for the current `block`: from `cached_up_to` (or,
// ignoring the past, from the later of the two) to `chunk_size` blocks beyond the
// later of the two, cut after the last block `stop_block`. None when it is empty.
std::optional<BlockWindow> next_window(const WindowRule& rule, std::uint64_t cached_up_to,
                                       std::optional<std::uint64_t> stop_block, std::uint64_t block);

// Whether `cached_up_to` is within the look-ahead of `block`, so an idle cache starts
// its next window.
bool within_look_ahead(const WindowRule& rule, std::uint64_t cached_up_to, std::uint64_t block);

}  // namespace kvq::market_data
