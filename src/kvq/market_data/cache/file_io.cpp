#include "kvq/market_data/cache/file_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "kvq/market_data/basics/task_control.hpp"

namespace kvq::market_data {
namespace {

constexpr std::array<std::pair<int, std::string_view>, 16> kKinds{{
    {ENOENT, "entity not found"},
    {EACCES, "permission denied"},
    {EPERM, "permission denied"},
    {ENOTDIR, "not a directory"},
    {EISDIR, "is a directory"},
    {EROFS, "read-only filesystem or storage medium"},
    {ENOSPC, "no storage space"},
    {EDQUOT, "filesystem quota exceeded"},
    {ELOOP, "filesystem loop or indirection limit (e.g. symlink loop)"},
    {ENAMETOOLONG, "invalid filename"},
    {EFBIG, "file too large"},
    {ETXTBSY, "executable file busy"},
    {EBUSY, "resource busy"},
    {ENOMEM, "out of memory"},
    {EINVAL, "invalid input parameter"},
    {EAGAIN, "operation would block"},
}};

}  // namespace

std::string os_error_text(int err) {
  std::array<char, 256> buffer{};
  // The GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(err, buffer.data(), buffer.size());
  return fmt::format("{} (os error {})", text, err);
}

std::string_view error_kind_text(int err) {
  for (const auto& [number, text] : kKinds) {
    if (number == err) return text;
  }
  return "uncategorized error";
}

int make_directories(std::string_view dir) {
  // Each prefix ending before a "/" in turn, then the whole: an existing one is fine, and
  // one that is not a folder makes the next step fail with "not a directory".
  for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    const std::string folder(dir.substr(0, end));
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    if (end == std::string_view::npos) return 0;
  }
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (current_task_cancelled()) return std::unexpected(std::string(TaskCancelled().what()));
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace kvq::market_data
