// A forked child beside a thread of its parent held inside a log write: the child has
// no such thread, so the lock that thread held must not be the one the child waits on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "base/forked_child.hpp"
#include "kvq/log/format.hpp"
#include "log/string_writer.hpp"

namespace kvq::log {
namespace {

// Writes to a descriptor and tells when a write has begun: the Format holds its lock
// from then until the write returns.
class EnteringWriter final : public Writer {
 public:
  explicit EnteringWriter(int fd) noexcept : to_fd_(fd) {}
  std::expected<void, std::string> write(std::string_view bytes) override {
    entered_.test_and_set();
    entered_.notify_all();
    return to_fd_.write(bytes);
  }
  void wait_entered() const noexcept { entered_.wait(false); }

 private:
  FdWriter to_fd_;
  std::atomic_flag entered_;
};

// Fills a pipe through its write end `fd` until it holds no further byte; the end is
// left blocking, so the next write waits until someone reads.
void fill(int fd) {
  ASSERT_EQ(::fcntl(fd, F_SETFL, O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  for (std::size_t size : {block.size(), std::size_t{1}})
    while (::write(fd, block.data(), size) > 0) {
    }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
}

// Reads from `fd` until what was read ends with `end`.
void read_until(int fd, std::string_view end) {
  std::string seen;
  for (char chunk[4096]; !seen.ends_with(end);) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    ASSERT_GT(n, 0);
    seen.append(chunk, static_cast<std::size_t>(n));
  }
}

TEST(Format, AForkedChildLogsWhileAThreadOfItsParentIsHeldInAWrite) {
  const Fields none;
  for (int round = 0; round < 20; ++round) {
    int parent_out[2];
    ASSERT_EQ(::pipe(parent_out), 0);
    fill(parent_out[1]);
    auto writer = std::make_unique<EnteringWriter>(parent_out[1]);
    const EnteringWriter& entering = *writer;
    std::string errors;
    const Format format(std::move(writer), std::make_unique<testing::StringWriter>(errors), false);
    std::thread held([&] { format.write(EventView{Level::info, "kvq::engine", "held", none}, {}); });
    entering.wait_entered();

    const std::string child = kvq::test::run_in_forked_child([&]() -> std::string {
      // The child's own output in place of the full pipe, which no one reads.
      int child_out[2];
      if (::pipe(child_out) != 0 || ::dup2(child_out[1], parent_out[1]) < 0) return "no pipe";
      format.write(EventView{Level::warn, "kvq::engine", "from the child", none}, {});
      char line[256];
      const ssize_t n = ::read(child_out[0], line, sizeof line);
      return n > 0 ? std::string(line, static_cast<std::size_t>(n)) : "nothing written";
    });

    read_until(parent_out[0], "kvq::engine: held\n");
    held.join();
    ::close(parent_out[0]);
    ::close(parent_out[1]);
    ASSERT_TRUE(child.ends_with("  WARN kvq::engine: from the child\n")) << "round " << round << ": " << child;
    EXPECT_EQ(errors, "");
  }
}

}  // namespace
}  // namespace kvq::log
