// Cache files are written to a unique temporary file beside the final one, synced,
// and then linked into place without replacing anything: a reader never sees half a
// file, an existing file stays byte for byte as it was, and a failed or interrupted
// write leaves no damaged entry that would make every later call miss.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include <fmt/format.h>

#include "kvq/log/log.hpp"
#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/file_io.hpp"

namespace kvq::market_data {
namespace {

// A name beside `path` that no cache file or mismatch record takes: those never hold
// ".partial-".
std::string temporary_name(const std::string& path) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format("{}.partial-{}-{}-{:08x}", path, ::getpid(), counter.fetch_add(1), random() & 0xFFFFFFFFu);
}

// Creates the temporary file exclusively, 0666 before the umask.
std::expected<std::pair<int, std::string>, int> create_temporary(const std::string& path) {
  for (;;) {
    std::string name = temporary_name(path);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg, hicpp-vararg)
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, std::move(name)};
    if (errno != EINTR && errno != EEXIST) return std::unexpected(errno);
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
      fmt::format("{}\ncount={}, size={}\n__DATA({})__\n", call_text, count, payload.size(), to_string(format));
  if (auto done = write_all(fd, header); !done) return done;
  if (auto done = write_all(fd, payload); !done) return done;
  if (::fsync(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

}  // namespace

void write_cache_bytes(std::string_view call_text, const std::string& path, std::uint64_t count,
                       const std::expected<std::string, serial::Error>& payload, CacheFormat format) {
  struct stat existing{};
  if (::lstat(path.c_str(), &existing) == 0) return;  // written before: left alone, silently

  auto temporary = create_temporary(path);
  if (!temporary) {
    KVQ_ERROR(kCacheLogTarget, "Error opening file for {} in '{}': {}", call_text, path,
              error_kind_text(temporary.error()));
    return;
  }
  const auto& [fd, name] = *temporary;
  auto written = payload ? write_file(fd, call_text, count, *payload, format)
                         : std::expected<void, std::string>(std::unexpect, payload.error().text());
  ::close(fd);
  if (!written) {
    ::unlink(name.c_str());
    KVQ_ERROR(kCacheLogTarget, "Error serializing data for {} in '{}': {}", call_text, path, written.error());
    return;
  }
  const int err = link_without_replacing(name, path);
  ::unlink(name.c_str());
  if (err != 0 && err != EEXIST) {
    KVQ_ERROR(kCacheLogTarget, "Error opening file for {} in '{}': {}", call_text, path, error_kind_text(err));
  }
}

}  // namespace kvq::market_data
