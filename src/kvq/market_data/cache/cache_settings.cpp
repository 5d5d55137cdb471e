/*
 * Turns environment text into the settings that steer the cached calls. from_env fetches each
 * variable through lookup_env and hands the outcome, a value or the reason there is none, to a
 * parser that returns the finished field. An unset variable takes its fallback silently, while
 * text that is not valid UTF-8 also gives a warning. Two constant tables tie the enum values to
 * their texts, and the parsers keep no state, so they can be run on hand-made lookups.
 */
#include "kvq/market_data/cache/cache_settings.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include "kvq/log/log.hpp"
#include "kvq/market_data/basics/unicode_trim.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::market_data {
namespace {

// These texts are matched against the environment and also written into the data line of a cache
// file, as in __DATA(JSON)__, so renaming one changes both.
constexpr std::array<std::pair<std::string_view, CacheFormat>, 2> kFormats{{
    {"JSON", CacheFormat::JSON},
    {"MessagePack", CacheFormat::MessagePack},
}};

// An action without a row here would get an empty text from to_string and could not be chosen
// through the environment.
constexpr std::array<std::pair<std::string_view, CacheAction>, 5> kActions{{
    {"Cache", CacheAction::Cache},
    {"Write", CacheAction::Write},
    {"Read", CacheAction::Read},
    {"TryRead", CacheAction::TryRead},
    {"Verify", CacheAction::Verify},
}};

// Returns the first name whose value matches, or an empty view for a value without a row. The
// names are string literals, so the view stays valid for the whole run.
template <class Table, class E>
std::string_view name_of(const Table& table, E value) {
  for (const auto& [name, v] : table) {
    if (v == value) return name;
  }
  return {};
}

// E comes first because it appears only in the return type and cannot be deduced, so callers name
// it and leave Table to the compiler. The match is exact: "json" does not find "JSON".
template <class E, class Table>
std::optional<E> value_of(const Table& table, std::string_view text) {
  for (const auto& [name, v] : table) {
    if (name == text) return v;
  }
  return std::nullopt;
}

// The text is an argument to a fixed format, so braces inside an environment value are printed,
// not read as placeholders.
void warn(const std::string& text) { KVQ_WARN("rezazevuza::cache_logger::settings", "{}", text); }

}  // namespace

std::string_view to_string(CacheFormat format) { return name_of(kFormats, format); }
std::optional<CacheFormat> cache_format_from_text(std::string_view text) {
  return value_of<CacheFormat>(kFormats, text);
}
std::string_view to_string(CacheAction action) { return name_of(kActions, action); }

EnvLookup lookup_env(const char* name) {
  // Read once, at initialisation, while no thread changes the environment.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  const char* raw = std::getenv(name);
  // A variable that is set but empty passes this test and comes back as an empty string.
  if (raw == nullptr) return std::unexpected(sim::EnvVarFailure::not_present());
  std::string value(raw);
  if (serial::utf8_error(value)) return std::unexpected(sim::EnvVarFailure::not_unicode(std::move(value)));
  return value;
}

std::optional<std::string> parse_log_filename(const EnvLookup& value) {
  if (value) return *value;
  if (value.error().invalid_unicode)
    warn("TESSARUL log filename error: " + value.error().text() + "; fallback to no log");
  return std::nullopt;
}

bool parse_log_options(const EnvLookup& value) {
  if (value) {
    if (*value == "precall") return true;
    // Empty text lands here too, so a variable set to nothing warns while an unset one stays
    // quiet.
    warn("TESSARUL log options error: invalid options '" + *value + "'; fallback to default log options");
  } else if (value.error().invalid_unicode) {
    warn("TESSARUL log options error: " + value.error().text() + "; fallback to default log options");
  }
  return false;
}

std::optional<std::string> parse_cache_dir(const EnvLookup& value) {
  if (value) return *value;
  if (value.error().invalid_unicode) {
    warn("TESSARUL cache directory error: " + value.error().text() + "; fallback to no cache usage");
  }
  return std::nullopt;
}

CacheFormat parse_cache_format(const EnvLookup& value) {
  if (value) {
    // Here empty text counts as unset and takes the fallback without a warning.
    if (value->empty()) return CacheFormat::MessagePack;
    if (auto format = cache_format_from_text(*value)) return *format;
    warn("Invalid TESSARUL cache format '" + *value + "': Matching variant not found; fallback to MessagePack");
  } else if (value.error().invalid_unicode) {
    warn("TESSARUL cache format error: " + value.error().text() + "; fallback to MessagePack");
  }
  return CacheFormat::MessagePack;
}

CacheAction parse_cache_action(const EnvLookup& value) {
  if (value) {
    if (value->empty()) return CacheAction::Cache;
    if (auto action = value_of<CacheAction>(kActions, *value)) return *action;
    warn("Invalid TESSARUL cache action '" + *value + "': Matching variant not found; fallback to default Cache");
  } else if (value.error().invalid_unicode) {
    warn("TESSARUL cache action error: " + value.error().text() + "; fallback to default Cache");
  }
  return CacheAction::Cache;
}

std::optional<std::string> parse_correlation_id(const EnvLookup& value) {
  // Text that trims to nothing still gives a present, empty id, so the process id fallback is not
  // chosen here.
  if (value) return std::string(trim_unicode_space(*value));
  if (value.error().invalid_unicode) {
    warn("TESSARUL correlation id error: " + value.error().text() + "; fallback to default process id");
  }
  return std::nullopt;
}

CacheLoggerSettings CacheLoggerSettings::from_env() {
  CacheLoggerSettings s;
  s.log_file = parse_log_filename(lookup_env("TESSARUL_LOG"));
  s.log_precall = parse_log_options(lookup_env("TESSARUL_LOG_OPTIONS"));
  s.cache_dir = parse_cache_dir(lookup_env("TESSARUL_CACHE_DIR"));
  s.cache_format = parse_cache_format(lookup_env("TESSARUL_CACHE_FORMAT"));
  s.cache_action = parse_cache_action(lookup_env("TESSARUL_CACHE_ACTION"));
  s.correlation_id = parse_correlation_id(lookup_env("TESSARUL_CORRELATION_ID"));
  return s;
}

}  // namespace kvq::market_data
