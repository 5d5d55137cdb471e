#include "kvq/log/writer.hpp"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kvq::log {
namespace {

std::string error_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Whether a write to `fd` waits only for a device, never for another process's or
// thread's reading.
bool waits_for_a_device_only(int fd) noexcept {
  struct stat status{};
  return ::fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
}

}  // namespace

std::expected<void, std::string> FdWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<std::size_t, std::string> FdWriter::write_without_waiting(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // RWF_NOWAIT asks this one call not to wait, where O_NONBLOCK would change the open
    // file for everyone who shares it (Python's own print would then fail).
    iovec rest{const_cast<char*>(bytes.data() + done), bytes.size() - done};
    ssize_t written = ::pwritev2(fd_, &rest, 1, -1, RWF_NOWAIT);
    if (written >= 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) break;
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
      // The file cannot answer for one call.
      if (!waits_for_a_device_only(fd_)) break;
      if (auto written_all = write(bytes.substr(done)); !written_all)
        return std::unexpected(std::move(written_all).error());
      return bytes.size();
    }
    return std::unexpected(error_text(errno));
  }
  return done;
}

}  // namespace kvq::log
