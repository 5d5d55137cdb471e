// Cache files are written to a unique temporary file beside the final one, synced,
// and then put in place: linked without replacing anything (the first writer's entry
// stays), or renamed over the old entry when the write replaces it. A reader never
// sees half a file, and a failed or interrupted write leaves no damaged entry. The
// temporary is locked while it is written; temporaries whose writer is gone (killed
// mid-write) are removed by the next writer of the same entry. A cache folder that
// does not exist yet is created with its parents.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "kvq/log/log.hpp"
#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/call_log.hpp"
#include "kvq/market_data/cache/file_io.hpp"
#include "kvq/serial/error.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::market_data {
namespace {

constexpr std::string_view kPartial = ".partial-";

// A name beside `path` that no cache file or mismatch record takes: those never hold
// ".partial-". The writer's process id follows it.
std::string temporary_name(const std::string& path) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format("{}.partial-{}-{}-{:08x}", path, ::getpid(), counter.fetch_add(1), random() & 0xFFFFFFFFu);
}

// Creates the temporary file exclusively, 0666 before the umask, and locks it for as
// long as it stays open.
std::expected<std::pair<int, std::string>, int> open_temporary(const std::string& path) {
  for (;;) {
    std::string name = temporary_name(path);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg, hicpp-vararg)
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);
      return std::pair{fd, std::move(name)};
    }
    if (errno != EINTR && errno != EEXIST) return std::unexpected(errno);
  }
}

// The same, first creating the folders of a cache directory that does not exist yet.
std::expected<std::pair<int, std::string>, int> create_temporary(const std::string& path) {
  auto temporary = open_temporary(path);
  if (temporary || temporary.error() != ENOENT) return temporary;
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return temporary;
  if (const int err = make_directories(std::string_view(path).substr(0, slash)); err != 0) return std::unexpected(err);
  return open_temporary(path);
}

// True when the temporary's writer is gone: its process no longer exists and nobody
// holds its lock (a writer in another process namespace still does).
bool abandoned(const std::string& temporary, std::string_view suffix) {
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(suffix.data(), suffix.data() + suffix.size(), pid);
  if (ec != std::errc() || end == suffix.data() || pid <= 0) return false;
  if (::kill(pid, 0) == 0 || errno != ESRCH) return false;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg, hicpp-vararg)
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool unlocked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return unlocked;
}

// Removes the temporaries of `path` left by writers that were killed mid-write.
void remove_abandoned_temporaries(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + std::string(kPartial);
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), &::closedir);
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix)) continue;
    const std::string temporary = join_path(slash == std::string::npos ? "" : dir, name);
    if (abandoned(temporary, name.substr(prefix.size()))) ::unlink(temporary.c_str());
  }
}

// Moves `from` to `to` unless `to` exists; 0 or the error number.
int link_without_replacing(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  const int err = errno;
  if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS) return err;
  // A file system without hard links: renaming without replacing does the same.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

std::expected<void, std::string> write_file(int fd, std::string_view call_text, std::uint64_t count,
                                            std::string_view payload, CacheFormat format) {
  std::string header =
      fmt::format("{}\n{}\n__DATA({})__\n", call_text, cache_entry_statement(count, payload), to_string(format));
  if (auto done = write_all(fd, header); !done) return done;
  if (auto done = write_all(fd, payload); !done) return done;
  if (::fsync(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

// Whether `v` and what it holds fit in `levels` more levels of nesting.
// A MessagePack extension takes a level as a container does.
bool nests_within(const serial::Value& v, std::uint32_t levels) {
  if (!v.is_array() && !v.is_map() && v.kind() != serial::Kind::Ext) return true;
  if (levels == 0) return false;
  for (const serial::Value& item : v.items())
    if (!nests_within(item, levels - 1)) return false;
  return true;
}

}  // namespace

std::optional<serial::Error> cache_payload_nesting_error(const serial::Value& payload) {
  constexpr std::uint32_t kLevels = kCachePayloadNestingLimit - 1;
  if (nests_within(payload, kLevels)) return std::nullopt;
  return serial::Error(fmt::format("containers nested more than {} levels deep", kLevels));
}

std::expected<void, ErrorChain> store_cache_bytes(std::string_view call_text, const std::string& path,
                                                  std::uint64_t count,
                                                  const std::expected<std::string, serial::Error>& payload,
                                                  CacheFormat format, CacheWriteMode mode) {
  const auto opening_failed = [&](int err) {
    return std::unexpected(
        ErrorChain(fmt::format("Error opening file for {} in '{}': {}", call_text, path, error_kind_text(err))));
  };
  struct stat existing{};
  const bool keep = mode == CacheWriteMode::KeepExisting;
  if (keep && ::lstat(path.c_str(), &existing) == 0) return {};  // written before: left alone, silently

  remove_abandoned_temporaries(path);
  auto temporary = create_temporary(path);
  if (!temporary) return opening_failed(temporary.error());
  const auto& [fd, name] = *temporary;
  auto written = payload ? write_file(fd, call_text, count, *payload, format)
                         : std::expected<void, std::string>(std::unexpect, payload.error().text());
  ::close(fd);
  if (!written) {
    ::unlink(name.c_str());
    return std::unexpected(
        ErrorChain(fmt::format("Error serializing data for {} in '{}': {}", call_text, path, written.error())));
  }
  int err = 0;
  if (keep) {
    err = link_without_replacing(name, path);
    ::unlink(name.c_str());
  } else if (::rename(name.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(name.c_str());
  }
  if (err != 0 && err != EEXIST) return opening_failed(err);
  return {};
}

void write_cache_bytes(std::string_view call_text, const std::string& path, std::uint64_t count,
                       const std::expected<std::string, serial::Error>& payload, CacheFormat format,
                       CacheWriteMode mode) {
  if (auto stored = store_cache_bytes(call_text, path, count, payload, format, mode); !stored) {
    KVQ_ERROR(kCacheLogTarget, "{}", stored.error().messages().front());
  }
}

}  // namespace kvq::market_data
