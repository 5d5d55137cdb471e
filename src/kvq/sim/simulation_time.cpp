#include "kvq/sim/simulation_time.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>

#include "kvq/base/panic.hpp"

namespace kvq::sim {

namespace {

constexpr std::int64_t kBlockNanos = UtcDuration(kBlockInterval).count();
constexpr std::int64_t kBlockMillis = std::chrono::milliseconds(kBlockInterval).count();

// The timestamp of `block`, counted at 12 s per block from an earlier block `from` at
// `from_time`. A block that would fall after the last instant a UtcTime holds has
// none; so has every block 2^31 or more blocks (over 800 years) from `from`.
std::optional<UtcTime> counted_after(std::uint64_t from, UtcTime from_time, std::uint64_t block) {
  const __int128 nanos = static_cast<__int128>(block - from) * kBlockNanos + from_time.time_since_epoch().count();
  if (nanos > UtcDuration::max().count()) return std::nullopt;
  return UtcTime{UtcDuration{static_cast<std::int64_t>(nanos)}};
}

std::expected<UtcTime, SimulatorError> after_blocks(std::uint64_t from, UtcTime from_time, std::uint64_t block) {
  if (auto t = counted_after(from, from_time, block)) return *t;
  return std::unexpected(SimulatorError::generic(
      fmt::format("Cannot date block {}: it would fall after {}", block, to_rfc3339(UtcTime{UtcDuration::max()}))));
}

// Whole blocks from `from_time` to `t` (t not earlier), added to `from`, saturating.
std::uint64_t blocks_after(std::uint64_t from, UtcTime from_time, UtcTime t) {
  // Unsigned, so the distance between any two instants fits.
  const std::uint64_t nanos = static_cast<std::uint64_t>(t.time_since_epoch().count()) -
                              static_cast<std::uint64_t>(from_time.time_since_epoch().count());
  const std::uint64_t blocks = nanos / 1'000'000 / kBlockMillis;
  std::uint64_t out = 0;
  return __builtin_add_overflow(from, blocks, &out) ? kLastBlock : out;
}

std::expected<UtcTime, SimulatorError> simulated_timestamp(std::uint64_t block) {
  return after_blocks(0, kGenesis, block);
}

// Every instant before genesis, however close, is in block 0.
std::uint64_t simulated_block(UtcTime t) { return t < kGenesis ? 0 : blocks_after(0, kGenesis, t); }

// The row of `block` when the list holds every block of its range up to it, where it
// sits at its distance from the first (lists usually do): found without a search.
const BlockInfo* row_in_place(const std::vector<BlockInfo>& cache, std::uint64_t block) {
  const std::uint64_t offset = block - cache.front().number;
  return offset < cache.size() && cache[offset].number == block ? &cache[offset] : nullptr;
}

std::expected<UtcTime, SimulatorError> listed_timestamp(const std::vector<BlockInfo>& cache, std::uint64_t block) {
  if (cache.empty()) return simulated_timestamp(block);
  if (const BlockInfo* row = row_in_place(cache, block)) return row->timestamp;
  if (block > cache.back().number) return after_blocks(cache.back().number, cache.back().timestamp, block);
  const auto it = std::ranges::lower_bound(cache, block, {}, &BlockInfo::number);
  if (it->number == block) return it->timestamp;
  if (it == cache.begin()) return std::unexpected(SimulatorError::under_range_block_retrieve());
  // In a gap inside the list: counted from the nearest listed block before.
  const BlockInfo& before = *std::prev(it);
  return after_blocks(before.number, before.timestamp, block);
}

std::expected<std::uint64_t, SimulatorError> listed_block(const std::vector<BlockInfo>& cache, UtcTime t) {
  if (cache.empty()) return simulated_block(t);
  const auto after = std::ranges::upper_bound(cache, t, {}, &BlockInfo::timestamp);
  if (after == cache.begin()) return std::unexpected(SimulatorError::under_range_block_retrieve());
  const BlockInfo& in_force = *std::prev(after);
  if (after != cache.end()) return in_force.number;
  return blocks_after(in_force.number, in_force.timestamp, t);
}

// The historical provider's list; none for the simulated provider.
const std::vector<BlockInfo>* listed_blocks(const BlockProvider& provider) {
  const auto* historical = std::get_if<TessarulBlockProvider>(&provider);
  return historical == nullptr ? nullptr : &historical->cache;
}

}  // namespace

std::expected<UtcTime, SimulatorError> SimulationTime::try_timestamp_at(std::uint64_t block) const {
  const auto* cache = listed_blocks(block_provider);
  return cache == nullptr ? simulated_timestamp(block) : listed_timestamp(*cache, block);
}

UtcTime SimulationTime::timestamp_at(std::uint64_t block) const {
  // The common answers first, without making the failure they do not have.
  const auto* cache = listed_blocks(block_provider);
  if (cache == nullptr) return counted_after(0, kGenesis, block).value_or(kGenesis);
  if (const BlockInfo* row = cache->empty() ? nullptr : row_in_place(*cache, block)) return row->timestamp;
  if (auto t = listed_timestamp(*cache, block)) return *t;
  if (cache->empty()) kvq::panic("Cannot get the timestamp at the first block");
  return cache->front().timestamp;
}

std::expected<std::uint64_t, SimulatorError> SimulationTime::block_at_timestamp(UtcTime t) const {
  const auto* cache = listed_blocks(block_provider);
  if (cache == nullptr) return simulated_block(t);
  return listed_block(*cache, t);
}

std::uint64_t SimulationTime::block_at_or_first(UtcTime t) const {
  if (auto block = block_at_timestamp(t)) return *block;
  const auto* cache = listed_blocks(block_provider);
  if (cache == nullptr || cache->empty()) kvq::panic("Cannot get the first block");
  return cache->front().number;
}

UtcDuration SimulationTime::elapsed_since_start(std::uint64_t block) const {
  const __int128 nanos = static_cast<__int128>(timestamp_at(block).time_since_epoch().count()) -
                         start_timestamp().time_since_epoch().count();
  return UtcDuration{
      static_cast<std::int64_t>(std::clamp<__int128>(nanos, UtcDuration::min().count(), UtcDuration::max().count()))};
}

std::uint64_t SimulationTime::end_block() const {
  return !stop_block || *stop_block == kLastBlock ? kLastBlock : *stop_block + 1;
}

NextBlock min_optional_block(NextBlock a, NextBlock b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

std::uint64_t cap_next_block(NextBlock wish, const SimulationTime& time) {
  const std::uint64_t cap = time.end_block();
  return wish && *wish < cap ? *wish : cap;
}

std::optional<std::string> block_list_fault(const std::vector<BlockInfo>& blocks) {
  const auto fault = std::ranges::adjacent_find(
      blocks, [](const BlockInfo& a, const BlockInfo& b) { return b.number <= a.number || b.timestamp < a.timestamp; });
  if (fault == blocks.end()) return std::nullopt;
  const BlockInfo& next = *std::next(fault);
  return fmt::format(
      "Block list out of order: block {} at {} follows block {} at {} (blocks must be listed by ascending number, "
      "each once, with times that never decrease)",
      next.number, to_rfc3339(next.timestamp), fault->number, to_rfc3339(fault->timestamp));
}

}  // namespace kvq::sim
