#pragma once
// The entries a recorded cache holds of one call, told when a build finds none for what
// it asked: a recorded cache answers only the calls it recorded, each in a file named by
// a digest of the call, so the reader's text alone names a missing file and not what
// the folder holds instead.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/market_data/cache/cache_settings.hpp"

namespace kvq::market_data {

// One entry of a cache folder: its file and the call it answers (its first line).
struct RecordedEntry {
  std::filesystem::path file;
  std::string call;
};

// The entries of the call named `query` in the cache folder, when the settings only
// read the cache (`Read`), the folder lists, and no entry answers `arguments` (the call
// asked, as cached::… describes it); none otherwise: the call is answered live, or its
// entry is there and the reader's own text says what is wrong with it. Sorted by call,
// so the same folder is told the same way each time.
std::optional<std::vector<RecordedEntry>> entries_beside_missing(const CacheLoggerSettings& settings,
                                                                 std::string_view query, std::string_view arguments);

}  // namespace kvq::market_data
