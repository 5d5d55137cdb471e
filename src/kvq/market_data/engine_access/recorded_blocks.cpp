/*
 * Builds the message that sets the blocks asked for beside those a recorded cache does hold. The
 * bounds are first described as the cached call describes them; if no entry answers that call, the
 * other entries of the same query are read and each is summed up by its first and last row. No
 * note is made when the entry lookup returns none.
 */
#include "kvq/market_data/engine_access/recorded_blocks.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/engine_access/recorded_entries.hpp"

namespace kvq::market_data {
namespace {

std::string period_bound_text(const BlockNumberOrTimestamp& bound) {
  if (const auto* block = std::get_if<std::uint64_t>(&bound)) return fmt::format("block {}", *block);
  const sim::UtcTime& at = std::get<sim::UtcTime>(bound);
  return fmt::format("{} (timestamp {})", sim::to_rfc3339(at),
                     std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count());
}

// What one entry's rows hold: "blocks A to B (t1 to t2)", or "block A (t1)".
std::string recorded_rows_text(const cached::BlocksFromIntervalResult& rows) {
  // Needs at least one row; the caller leaves empty answers out before calling this.
  const BlockInfo& first = rows.front();
  const BlockInfo& last = rows.back();
  if (rows.size() == 1) return fmt::format("block {} ({})", first.number, sim::to_rfc3339(first.timestamp));
  return fmt::format("blocks {} to {} ({} to {})", first.number, last.number, sim::to_rfc3339(first.timestamp),
                     sim::to_rfc3339(last.timestamp));
}

}  // namespace

std::optional<std::string> recorded_blocks_note(const CacheLoggerSettings& settings,
                                                const BlockNumberOrTimestamp& begin,
                                                const std::optional<BlockNumberOrTimestamp>& end) {
  const auto arguments = cached::blocks_from_interval(Blockchain::Ethereum, begin, end, std::nullopt, std::nullopt);
  if (!arguments) return std::nullopt;
  // A result here also means that `cache_dir` is set, which the message below relies on when it
  // dereferences it.
  const auto entries = entries_beside_missing(settings, cached::kBlocksFromInterval, *arguments);
  if (!entries) return std::nullopt;
  std::vector<std::string> held;
  for (const RecordedEntry& entry : *entries) {
    // Each file is read under the call named on its own first line, not under the call that was
    // asked.
    auto rows = read_cache_file<cached::BlocksFromIntervalResult>(entry.call, entry.file.string());
    if (rows && !rows->empty()) held.push_back(recorded_rows_text(*rows));
  }
  // Text order, which makes the message repeatable but is not numeric: "blocks 1000 …" comes
  // before "blocks 999 …".
  std::ranges::sort(held);
  const std::string period = fmt::format("from {}{}", period_bound_text(begin),
                                         end ? fmt::format(" to {}", period_bound_text(*end)) : std::string());
  return fmt::format(
      "expected a period the recorded cache answers, asked as it was recorded: the cache '{}' has no entry for the "
      "blocks {}; {}",
      *settings.cache_dir, period,
      held.empty() ? std::string("it holds no blocks")
                   : fmt::format("its entries hold {}, each answering only the bounds it was recorded with",
                                 fmt::join(held, " and ")));
}

}  // namespace kvq::market_data
