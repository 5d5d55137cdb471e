#pragma once
// Where formatted lines go. The default writes straight to a file descriptor, one
// system call per line, so nothing waits in a buffer when the process ends.
#include <expected>
#include <string>
#include <string_view>

namespace kvq::log {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `bytes`, or says why it could not.
  virtual std::expected<void, std::string> write(std::string_view bytes) = 0;
};

class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) noexcept : fd_(fd) {}
  std::expected<void, std::string> write(std::string_view bytes) override;

 private:
  int fd_;  // not owned
};

}  // namespace kvq::log
