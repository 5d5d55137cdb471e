#include "kvq/log/writer.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kvq::log {
namespace {

std::string error_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Whether `fd` seeks: a stream (a pipe, a socket, a terminal) does not, and only a
// stream has a reader to wait for.
bool seeks(int fd) noexcept { return ::lseek(fd, 0, SEEK_CUR) >= 0; }

}  // namespace

bool is_open(int fd) noexcept { return ::fcntl(fd, F_GETFD) != -1; }

std::unique_ptr<Writer> writer_to_descriptor_if_open(int fd) {
  if (is_open(fd)) return std::make_unique<FdWriter>(fd);
  return std::make_unique<Nowhere>();
}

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
  const auto write_as_it_is = [&]() -> std::expected<std::size_t, std::string> {
    if (auto written = write(bytes); !written) return std::unexpected(std::move(written).error());
    return bytes.size();
  };
  if (sought_.load(std::memory_order_relaxed)) {
    if (seeks(fd_)) return write_as_it_is();
    sought_.store(false, std::memory_order_relaxed);
  }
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
    // Refused without writing: by the file, the kernel or a seccomp profile that does not
    // take the flag (EOPNOTSUPP, ENOSYS, EINVAL, EPERM), or by a failure of the write
    // itself, which the waiting write meets again and reports. Either way the line is
    // written the waiting way: a stream's through the hook, since it may wait for a reader.
    if (done != 0 || !seeks(fd_)) break;
    sought_.store(true, std::memory_order_relaxed);
    return write_as_it_is();
  }
  return done;
}

}  // namespace kvq::log
