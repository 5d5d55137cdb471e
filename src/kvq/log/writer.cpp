#include "kvq/log/writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kvq::log {

std::expected<void, std::string> FdWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()).message());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace kvq::log
