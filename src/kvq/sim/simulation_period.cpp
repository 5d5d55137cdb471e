/*
 * Turns a configured period into a clock, either by block numbers, which reads real blocks, or by
 * timestamps, which reads them for a backtest and otherwise uses the simulated provider. Both
 * reading paths share one helper that also checks the order of the list. A failed read or a
 * refused list returns as an error before any clock is built.
 */
#include "kvq/sim/simulation_period.hpp"

#include "kvq/base/panic.hpp"

namespace kvq::sim {

namespace {

Result<std::vector<BlockInfo>> read_blocks(BlockSource& blocks, const BlockOrTimestamp& begin,
                                           const std::optional<BlockOrTimestamp>& end) {
  auto rows = blocks.blocks_between(begin, end);
  if (!rows) return std::unexpected(std::move(rows.error()).context("Cannot read the blocks of the simulation period"));
  // Clock lookups search the list by number and by time, so an unordered one is refused here.
  if (auto fault = block_list_fault(*rows))
    return std::unexpected(
        ErrorReport::msg(*std::move(fault)).context("Cannot read the blocks of the simulation period"));
  return rows;
}

Result<SimulationTime> from_block_range(const BlockRange& range, BlockSource& blocks) {
  // The list starts at the block before the start block; block 0 has none, so
  // there it starts at block 0 itself.
  const std::uint64_t begin = range.start == 0 ? 0 : range.start - 1;
  std::optional<BlockOrTimestamp> end;
  if (range.stop) end = *range.stop;
  auto rows = read_blocks(blocks, begin, end);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // The extra earlier row does not move the run: for start 1000 the list is asked for from 999,
  // yet the clock starts at 1000.
  return SimulationTime{range.start, range.stop, TessarulBlockProvider{std::move(*rows)}};
}

SimulationTime from_timestamp_range(const TimestampRange& range, BlockProvider provider) {
  SimulationTime time{0, std::nullopt, std::move(provider)};
  // Needs the provider already in place; the 0 above is a placeholder. With rows 100 at 12:00:00
  // and 101 at 12:00:12, a start of 12:00:05 gives block 100.
  time.start_block = time.block_at_or_first(range.start);
  if (range.stop) {
    // The list was read up to the stop instant, so it cannot start after it.
    const auto stop = time.block_at_timestamp(*range.stop);
    if (!stop) kvq::panic("Cannot get the stop block");
    time.stop_block = *stop;
  }
  return time;
}

}  // namespace

Result<SimulationTime> from_period(const SimulationPeriod& period, BlockSource& blocks) {
  if (const auto* by_blocks = std::get_if<BlockRange>(&period.range)) return from_block_range(*by_blocks, blocks);
  const auto& by_time = std::get<TimestampRange>(period.range);
  if (!period.backtest) return from_timestamp_range(by_time, SimulationBlockProvider{});
  std::optional<BlockOrTimestamp> end;
  if (by_time.stop) end = *by_time.stop;
  auto rows = read_blocks(blocks, by_time.start, end);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return from_timestamp_range(by_time, TessarulBlockProvider{std::move(*rows)});
}

}  // namespace kvq::sim
