#pragma once
// Where formatted lines go. The default writes straight to a file descriptor, one
// system call per line, so nothing waits in a buffer when the process ends.
#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace kvq::log {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `bytes`, or says why it could not.
  virtual std::expected<void, std::string> write(std::string_view bytes) = 0;
  // Writes what it can of `bytes` without waiting for anyone (a reader to empty a pipe)
  // and says how much that was, or why it could not write. A writer that never waits
  // writes all of it.
  virtual std::expected<std::size_t, std::string> write_without_waiting(std::string_view bytes) {
    if (auto written = write(bytes); !written) return std::unexpected(std::move(written).error());
    return bytes.size();
  }
};

// Writes to a descriptor whose open file it shares with others (standard output): it
// never changes the file's flags, so a write that would wait is avoided per call. Pipes
// and sockets say at once that they are full; a file that seeks (a regular file, a disk,
// /dev/null) is written as it is, since no reader has to make room in it; anything else
// (a terminal) is not written without waiting.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) noexcept : fd_(fd) {}
  std::expected<void, std::string> write(std::string_view bytes) override;
  std::expected<std::size_t, std::string> write_without_waiting(std::string_view bytes) override;

 private:
  int fd_;  // not owned
  // Whether the descriptor last sought: then a write to it is tried as it is first,
  // without asking it in vain for a write that does not wait. Checked at every write, as
  // the descriptor may have been pointed elsewhere since (dup2).
  std::atomic<bool> sought_{false};
};

// Writes nothing, and says it wrote all: the log's place for a standard stream that was not
// open when the log started, so that whatever opens later as that descriptor (a database
// connection's socket) never receives a line.
class Nowhere final : public Writer {
 public:
  std::expected<void, std::string> write(std::string_view) override { return {}; }
};

// Whether `fd` is an open descriptor.
bool is_open(int fd) noexcept;

// An FdWriter to `fd` when it is open now, else Nowhere: a later dup2 onto an open `fd`
// is followed, a descriptor opened later in the place of a closed one is not.
std::unique_ptr<Writer> writer_to_descriptor_if_open(int fd);

}  // namespace kvq::log
