#pragma once
// The call record of one market-data query call (its one-line call text and the
// cache file that belongs to exactly that text) and the optional call log with its
// "WILL CALL" and "CALL" lines.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/market_data/cache/cache_settings.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::market_data {

struct CallRecord {
  std::string call_text;                  // "name(arguments)", never holding a line feed
  std::optional<std::string> cache_path;  // absent without a cache directory
};

// What the cache did for a call, as the "CALL" line prints it.
struct CacheOutcome {
  enum class Kind : std::uint8_t { None, Write, Read, Mismatch };
  Kind kind = Kind::None;
  std::uint32_t mismatch_id = 0;  // only for Mismatch

  static CacheOutcome none() { return {}; }
  static CacheOutcome write() { return {Kind::Write}; }
  static CacheOutcome read() { return {Kind::Read}; }
  static CacheOutcome mismatch(std::uint32_t id) { return {Kind::Mismatch, id}; }

  std::string to_string() const;  // "None", "Write", "Read", "Mismatch(000000FF)"
  friend bool operator==(const CacheOutcome&, const CacheOutcome&) = default;
};

// "{call_name}-{:016X}", the hash being SipHash-1-3 with zero keys over the argument
// description's bytes and one 0xFF byte. Line feeds are hashed as they are, so two
// descriptions that the call text shows alike still get different files.
std::string cache_file_name(std::string_view call_name, std::string_view arguments);

// `dir` and `name` joined by "/" unless `dir` is empty or already ends in one.
std::string join_path(std::string_view dir, std::string_view name);

// Whether the cache answers without the service (`Read`, `Verify`) and its folder is
// there but holds no entry for the call: a recording made without this call, as
// against a folder that is missing, a cache not used or an entry that does not read.
bool recorded_cache_lacks(const CacheLoggerSettings& settings, std::string_view call_name, std::string_view arguments);

// RFC 3339 in UTC with exactly three fraction digits: "2024-01-02T03:04:05.000Z".
std::string log_time_text(sim::UtcTime t);

// Appends one whole line to the call-log file (created when missing, 0666 before the
// umask). The empty file name sends the line to an information event instead.
std::expected<void, std::string> append_to_log_file(const std::string& log_file, std::string_view line);

// The call-log operations over the settings they read.
class CallLogger {
 public:
  explicit CallLogger(const CacheLoggerSettings& settings) : settings_(settings) {}

  CallRecord will_call(std::string_view call_name, std::string_view arguments) const;
  void log_will_call(sim::UtcTime start, std::string_view call_text) const;
  // `error` is the top-level message of a failed call, absent for a success.
  void log_call(sim::UtcTime start, CacheOutcome outcome, std::string_view call_text,
                const std::optional<std::string>& cache_path, const std::optional<std::string>& error) const;

 private:
  std::string identifier() const;
  static void append(const std::string& log_file, std::string_view call_text, const std::string& line);

  const CacheLoggerSettings& settings_;
};

// The current UTC time at the clock's precision.
sim::UtcTime utc_now();

}  // namespace kvq::market_data
