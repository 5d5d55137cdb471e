/*
 * Lists what a recorded cache folder holds for one query when the exact call asked has no file
 * there. The call logger gives the path the asked call would have, and the folder is scanned only
 * once that path is known to be absent.
 */
#include "kvq/market_data/engine_access/recorded_entries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "kvq/market_data/cache/call_log.hpp"

namespace kvq::market_data {

std::optional<std::vector<RecordedEntry>> entries_beside_missing(const CacheLoggerSettings& settings,
                                                                 std::string_view query, std::string_view arguments) {
  if (settings.cache_action != CacheAction::Read || !settings.cache_dir) return std::nullopt;
  const CallRecord asked = CallLogger(settings).will_call(query, arguments);
  std::error_code failed;
  // `exists` also returns false when the check itself fails, so `failed` is tested after it to
  // keep an error from passing for a missing entry.
  if (!asked.cache_path || std::filesystem::exists(*asked.cache_path, failed) || failed) return std::nullopt;
  std::filesystem::directory_iterator files(*settings.cache_dir, failed);
  if (failed) return std::nullopt;  // a folder that does not exist says so itself
  // The dash ends the query name, so a query whose longer name merely begins with this one is not
  // matched.
  const std::string prefix = fmt::format("{}-", query);
  std::vector<RecordedEntry> entries;
  for (const std::filesystem::directory_entry& file : files) {
    if (!file.path().filename().string().starts_with(prefix) || !file.is_regular_file(failed)) continue;
    std::ifstream in(file.path());
    std::string call;
    std::getline(in, call);
    entries.push_back({file.path(), std::move(call)});
  }
  std::ranges::sort(entries, {}, &RecordedEntry::call);
  return entries;
}

}  // namespace kvq::market_data
