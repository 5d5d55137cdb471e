#include "kvq/market_data/engine_access/recorded_blocks.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/cache/call_log.hpp"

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
  const BlockInfo& first = rows.front();
  const BlockInfo& last = rows.back();
  if (rows.size() == 1) return fmt::format("block {} ({})", first.number, sim::to_rfc3339(first.timestamp));
  return fmt::format("blocks {} to {} ({} to {})", first.number, last.number, sim::to_rfc3339(first.timestamp),
                     sim::to_rfc3339(last.timestamp));
}

// The first line of a cache file: the call it answers.
std::string recorded_call_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::optional<std::string> recorded_blocks_note(const CacheLoggerSettings& settings,
                                                const BlockNumberOrTimestamp& begin,
                                                const std::optional<BlockNumberOrTimestamp>& end) {
  if (settings.cache_action != CacheAction::Read || !settings.cache_dir) return std::nullopt;
  const auto arguments = cached::blocks_from_interval(Blockchain::Ethereum, begin, end, std::nullopt, std::nullopt);
  if (!arguments) return std::nullopt;
  const CallRecord asked = CallLogger(settings).will_call(cached::kBlocksFromInterval, *arguments);
  std::error_code failed;
  // An entry that answers the call failed for a reason of its own (it does not read, or
  // cannot be opened), which its error says: no period is missing then.
  if (!asked.cache_path || std::filesystem::exists(*asked.cache_path, failed) || failed) return std::nullopt;
  std::filesystem::directory_iterator entries(*settings.cache_dir, failed);
  if (failed) return std::nullopt;  // a folder that does not exist says so itself
  const std::string prefix = fmt::format("{}-", cached::kBlocksFromInterval);
  std::vector<std::string> held;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !entry.is_regular_file(failed)) continue;
    const std::string call = recorded_call_text(entry.path());
    auto rows = read_cache_file<cached::BlocksFromIntervalResult>(call, entry.path().string());
    if (rows && !rows->empty()) held.push_back(recorded_rows_text(*rows));
  }
  // Files in no particular order: the same folder is told the same way each time.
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
