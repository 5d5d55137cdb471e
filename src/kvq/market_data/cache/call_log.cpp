/*
 * Turns one market-data call into a text, a cache path and up to two log lines. `will_call` builds
 * the record; its text and path then go into the lines of `log_will_call` and `log_call`. Both
 * pass their line through `log_line` and hand it to `append`, where a failed write becomes an
 * error event and is not returned to the caller. The path hashes the arguments as given while the
 * text has its line feeds blanked, so two calls that look alike in the log can still have
 * different paths.
 */
#include "kvq/market_data/cache/call_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include "kvq/base/utf8_char.hpp"
#include "kvq/core/siphash.hpp"
#include "kvq/log/log.hpp"
#include "kvq/market_data/cache/file_io.hpp"

namespace kvq::market_data {
namespace {

std::string blank_line_feeds(std::string text) {
  std::ranges::replace(text, '\n', ' ');
  return text;
}

// One call-log line with its final line feed. Its line feeds (the correlation id's
// included) become blanks and other control characters (C0 but tab, DEL, C1) \u
// escapes of four hexadecimal digits, so no text of a call can start a line of its own.
// Its texts were masked where they were made.
std::string log_line(std::string text) {
  text = blank_line_feeds(std::move(text));
  std::string line;
  line.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = utf8_char_at(text, i);
    if ((c.code < 0x20 && c.code != U'\t') || (c.code >= 0x7F && c.code <= 0x9F))
      line += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c.code));
    else
      line.append(text, i, c.length);
    // Needs a length of at least one even for malformed bytes, or the loop would never leave this
    // position.
    i += c.length;
  }
  // Added after the escaping, so it is the one line feed in the result.
  line += '\n';
  return line;
}

}  // namespace

std::string CacheOutcome::to_string() const {
  switch (kind) {
    case Kind::None: return "None";
    case Kind::Write: return "Write";
    case Kind::Read: return "Read";
    case Kind::Mismatch: return fmt::format("Mismatch({:08X})", mismatch_id);
  }
  // Reached only if `kind` holds none of the enumerators.
  return {};
}

std::string cache_file_name(std::string_view call_name, std::string_view arguments) {
  core::SipHasher13 hasher;
  hasher.write(arguments);
  // A byte that valid UTF-8 never contains closes the text. It is part of the hash, so dropping or
  // changing it would rename the cache files and leave existing recordings unfound.
  hasher.write_u8(0xFF);
  return fmt::format("{}-{:016X}", call_name, hasher.finish());
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  // "/data" and "/data/" both give "/data/x" for "x"; an empty `dir` gives plain "x", which is
  // relative to the working directory.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

bool recorded_cache_lacks(const CacheLoggerSettings& settings, std::string_view call_name, std::string_view arguments) {
  if (!settings.cache_dir) return false;
  if (settings.cache_action != CacheAction::Read && settings.cache_action != CacheAction::Verify) return false;
  struct stat info{};
  // `stat` follows links, so a link to a folder counts as the folder.
  if (::stat(settings.cache_dir->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  const std::string path = join_path(*settings.cache_dir, cache_file_name(call_name, arguments));
  // `lstat` does not follow the last link, so a dangling link still counts as an entry. Only
  // ENOENT means a missing entry; a refused permission, for one, gives false.
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

std::string log_time_text(sim::UtcTime t) {
  // Floor, not truncation, keeps the fraction non-negative before 1970: half a second before the
  // epoch gives second -1 and 500 ms, printed as 1969-12-31T23:59:59.500Z.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - seconds).count();
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(seconds)};
  const std::chrono::hh_mm_ss clock{seconds - std::chrono::floor<std::chrono::days>(seconds)};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), ms);
}

sim::UtcTime utc_now() { return std::chrono::time_point_cast<sim::UtcDuration>(std::chrono::system_clock::now()); }

std::expected<void, std::string> append_to_log_file(const std::string& log_file, std::string_view line) {
  if (log_file.empty()) {
    KVQ_INFO(kCacheLogTarget, "{}", line);
    return {};
  }
  // O_APPEND puts each write at the current end of the file, so processes sharing one log do not
  // overwrite each other's lines. An open interrupted by a signal is tried again.
  int fd = -1;
  do {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg, hicpp-vararg)
    fd = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  // The result is kept until the descriptor is closed, so a failed write does not leak it.
  auto written = write_all(fd, line);
  ::close(fd);
  return written;
}

CallRecord CallLogger::will_call(std::string_view call_name, std::string_view arguments) const {
  CallRecord record{blank_line_feeds(fmt::format("{}({})", call_name, arguments)), std::nullopt};
  if (!settings_.cache_dir) {
    KVQ_DEBUG(kCacheLogTarget, "CALL {}", record.call_text);
    return record;
  }
  // Uses the original arguments, not the blanked `call_text`; hashing the latter would give calls
  // that differ only in a line feed or blank the same file.
  record.cache_path = join_path(*settings_.cache_dir, cache_file_name(call_name, arguments));
  KVQ_DEBUG(kCacheLogTarget, "CALL {} -> {}", record.call_text, *record.cache_path);
  return record;
}

void CallLogger::log_will_call(sim::UtcTime start, std::string_view call_text) const {
  // Only the log file is checked here, not `log_precall`: calling this writes the line whatever
  // that setting says.
  if (!settings_.log_file) return;
  append(*settings_.log_file, call_text,
         log_line(fmt::format("[{}] {}: WILL CALL {}", identifier(), log_time_text(start), call_text)));
}

void CallLogger::log_call(sim::UtcTime start, CacheOutcome outcome, std::string_view call_text,
                          const std::optional<std::string>& cache_path, const std::optional<std::string>& error) const {
  if (!settings_.log_file) return;
  const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(utc_now() - start).count();
  const std::string result = blank_line_feeds(error ? fmt::format("Failure({})", *error) : std::string("Success"));
  std::string line =
      fmt::format("[{}] {}: CALL {} -> {} in {}_ms", identifier(), log_time_text(start), call_text, result, duration);
  // The outcome is printed only beside a path, as in "[42] 2024-01-02T03:04:05.000Z: CALL f(a) ->
  // Success in 12_ms [Read /c/f-...]"; without a cache directory the line ends after the duration.
  if (cache_path) line += fmt::format(" [{} {}]", outcome.to_string(), *cache_path);
  append(*settings_.log_file, call_text, log_line(std::move(line)));
}

std::string CallLogger::identifier() const {
  if (settings_.correlation_id) return *settings_.correlation_id;
  // Asked for each line, so a forked child logs its own process id, whereas a configured
  // correlation id stays the same across the fork.
  return std::to_string(::getpid());
}

void CallLogger::append(const std::string& log_file, std::string_view call_text, const std::string& line) {
  // A cancelled task can end up here too, because `write_all` refuses to write for it.
  if (auto done = append_to_log_file(log_file, line); !done) {
    KVQ_ERROR(kCacheLogTarget, "Error logging call for {} in '{}': {}", call_text, log_file, done.error());
  }
}

}  // namespace kvq::market_data
