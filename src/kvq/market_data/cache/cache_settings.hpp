#pragma once
// The cache and call-log settings, read once from six environment variables. A
// value that cannot be used gives one warning (target
// `rezazevuza::cache_logger::settings`) and its field's fallback; nothing fails.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/sim/simulator_error.hpp"

namespace kvq::market_data {

// Payload encoding of cache files; the texts are those of the environment
// variable and of the files' data delimiter.
enum class CacheFormat : std::uint8_t { JSON = 0, MessagePack = 1 };
std::string_view to_string(CacheFormat format);
std::optional<CacheFormat> cache_format_from_text(std::string_view text);

// What a cached call does with its cache file.
enum class CacheAction : std::uint8_t { Cache = 0, Write = 1, Read = 2, TryRead = 3, Verify = 4 };
std::string_view to_string(CacheAction action);

// One environment lookup: the value, or why there is none.
using EnvLookup = std::expected<std::string, sim::EnvVarFailure>;
EnvLookup lookup_env(const char* name);

struct CacheLoggerSettings {
  std::optional<std::string> log_file;  // empty text: lines go to information events
  bool log_precall = false;
  std::optional<std::string> cache_dir;  // absent: every call is answered live
  CacheFormat cache_format = CacheFormat::MessagePack;
  CacheAction cache_action = CacheAction::Cache;
  std::optional<std::string> correlation_id;  // absent: the process id heads each log line

  // TESSARUL_LOG, TESSARUL_LOG_OPTIONS, TESSARUL_CACHE_DIR, TESSARUL_CACHE_FORMAT,
  // TESSARUL_CACHE_ACTION and TESSARUL_CORRELATION_ID, in this order.
  static CacheLoggerSettings from_env();
};

std::optional<std::string> parse_log_filename(const EnvLookup& value);
bool parse_log_options(const EnvLookup& value);
std::optional<std::string> parse_cache_dir(const EnvLookup& value);
CacheFormat parse_cache_format(const EnvLookup& value);
CacheAction parse_cache_action(const EnvLookup& value);
std::optional<std::string> parse_correlation_id(const EnvLookup& value);

}  // namespace kvq::market_data
