#pragma once
// Small POSIX file helpers of the cache logger with the texts its events carry.
#include <expected>
#include <string>
#include <string_view>

namespace kvq::market_data {

// The log target of the cache logger's events.
inline constexpr const char* kCacheLogTarget = "rezazevuza::cache_logger";

// The system's description of `err`, then " (os error N)".
std::string os_error_text(int err);

// The short name of an error's category ("entity not found", "permission denied",
// ..., "uncategorized error").
std::string_view error_kind_text(int err);

// Creates the folder `dir` and any of its parents that are missing (0777 before the
// umask); 0 or the error number of the first folder that could not be made.
int make_directories(std::string_view dir);

// Writes all of `bytes`, continuing short writes and retrying interrupted ones;
// "failed to write whole buffer" when the system accepts nothing. A cancelled task
// stops before each write with "the task was cancelled".
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

}  // namespace kvq::market_data
