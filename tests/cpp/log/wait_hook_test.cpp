// The wait hook is called exactly around a wait: a line that waits for a full pipe's
// reader or for the line lock steps aside before it waits and back once it has been
// written whole; a line that does not wait never calls it, nor does one of a thread that
// holds its waits off, which is written, in order, when the hold ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "kvq/log/format.hpp"
#include "kvq/log/wait_hook.hpp"
#include "log/string_writer.hpp"

namespace kvq::log {
namespace {

// What the hook saw, for every thread together.
std::atomic<int> asides{0}, backs{0}, foreign_tokens{0};
int token;

void* record_aside() noexcept {
  asides.fetch_add(1);
  asides.notify_all();
  return &token;
}

void record_back(void* given) noexcept {
  if (given != &token) foreign_tokens.fetch_add(1);
  backs.fetch_add(1);
}

constexpr WaitHook kRecordingHook{.step_aside = &record_aside, .step_back = &record_back};

class WaitHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forget();
    set_wait_hook(&kRecordingHook);
  }
  void TearDown() override { set_wait_hook(nullptr); }

  static void forget() { asides = backs = foreign_tokens = 0; }
  static void log(const Format& format, const std::string& message) {
    const Fields none;
    format.write(EventView{Level::info, "kvq::engine", message, none}, {});
  }
  static void wait_for_asides(int count) {
    for (int seen = asides.load(); seen < count; seen = asides.load()) asides.wait(seen);
  }
};

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  // Fills the pipe page by page until it takes no further page, then reads `free_pages`
  // of them back: a line longer than that waits for a reader.
  std::string fill_leaving(int free_pages) const {
    EXPECT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const std::string page(4096, '.');
    std::size_t filled = 0;
    while (::write(ends[1], page.data(), page.size()) > 0) filled += page.size();
    EXPECT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
    for (int i = 0; i < free_pages; ++i) EXPECT_EQ(::read(ends[0], const_cast<char*>(page.data()), page.size()), 4096);
    return std::string(filled - page.size() * static_cast<std::size_t>(free_pages), '.');
  }
  // Reads until what was read holds `count` newlines.
  std::string read_lines(int count) const {
    std::string seen;
    for (char chunk[4096]; std::ranges::count(seen, '\n') < count;) {
      const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
      if (n <= 0) break;
      seen.append(chunk, static_cast<std::size_t>(n));
    }
    return seen;
  }
  int ends[2]{-1, -1};
};

TEST_F(WaitHookTest, ALineThatDoesNotWaitNeverCallsTheHook) {
  const std::string message(3000, 'm');
  const auto log_ten = [&](int fd) {
    const Format format(std::make_unique<FdWriter>(fd), std::make_unique<FdWriter>(fd), false);
    for (int i = 0; i < 10; ++i) log(format, message);
  };
  const auto read_all = [](int fd) {
    std::string seen;
    for (char chunk[4096]; const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(seen.size()));)
      seen.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return seen;
  };

  Pipe room;  // of 64 KiB, for 30 kB of lines
  log_ten(room.ends[1]);
  EXPECT_EQ(std::ranges::count(room.read_lines(10), 'm'), 10 * 3000);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  log_ten(::fileno(file));
  EXPECT_EQ(std::ranges::count(read_all(::fileno(file)), 'm'), 10 * 3000);
  std::fclose(file);

  const int null = ::open("/dev/null", O_WRONLY);
  log_ten(null);
  ::close(null);

  EXPECT_EQ(asides, 0);
  EXPECT_EQ(backs, 0);
}

TEST_F(WaitHookTest, ALineThatWaitsForTheReaderStepsAsideFirstAndArrivesWhole) {
  struct Case {
    int free_pages;
    std::size_t length;  // of the message
  };
  // A short line into a full pipe waits at once; a line of several pages into one free
  // page is written in part before it waits.
  for (const Case& c : {Case{0, 100}, Case{0, 20000}, Case{1, 20000}}) {
    forget();
    Pipe pipe;
    const std::string before = pipe.fill_leaving(c.free_pages);
    std::string errors;
    const Format format(std::make_unique<FdWriter>(pipe.ends[1]), std::make_unique<testing::StringWriter>(errors),
                        false);
    const std::string message(c.length, 'w');
    std::thread writer([&] { log(format, message); });
    wait_for_asides(1);  // only then does anyone read: a wait outside the hook never ends
    EXPECT_EQ(backs, 0);
    const std::string out = pipe.read_lines(1);
    writer.join();
    ASSERT_TRUE(out.starts_with(before)) << c.free_pages << " " << c.length;
    EXPECT_TRUE(out.ends_with("  INFO kvq::engine: " + message + "\n")) << c.free_pages << " " << c.length;
    EXPECT_EQ(std::ranges::count(out, 'w'), c.length);
    EXPECT_EQ(asides, 1);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(foreign_tokens, 0);
    EXPECT_EQ(errors, "");
  }
}

// A file that seeks is written as it is; once the descriptor has been pointed at a full
// pipe (dup2, as a notebook's capture does) its next line waits for the reader, aside.
TEST_F(WaitHookTest, ALineAfterAFileIsReplacedByAFullPipeStepsAside) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = ::dup(::fileno(file));
  const Format format(std::make_unique<FdWriter>(fd), std::make_unique<FdWriter>(fd), false);
  log(format, "into the file");
  EXPECT_EQ(asides, 0);
  Pipe pipe;
  const std::string before = pipe.fill_leaving(0);
  ASSERT_EQ(::dup2(pipe.ends[1], fd), fd);
  std::thread writer([&] { log(format, "into the pipe"); });
  wait_for_asides(1);
  const std::string out = pipe.read_lines(1);
  writer.join();
  EXPECT_TRUE(out.ends_with("  INFO kvq::engine: into the pipe\n")) << out.substr(before.size());
  EXPECT_EQ(backs, 1);
  ::close(fd);
  std::fclose(file);
}

TEST_F(WaitHookTest, ALineThatWaitsForTheLockStepsAsideFirst) {
  Pipe pipe;
  const std::string before = pipe.fill_leaving(0);
  const Format format(std::make_unique<FdWriter>(pipe.ends[1]), std::make_unique<FdWriter>(pipe.ends[1]), false);
  std::thread holding([&] { log(format, "first, held in its write"); });
  wait_for_asides(1);
  std::thread waiting([&] { log(format, "second, waiting for the lock"); });
  wait_for_asides(2);
  const std::string out = pipe.read_lines(2).substr(before.size());
  holding.join();
  waiting.join();
  const auto first = out.find("  INFO kvq::engine: first, held in its write\n");
  const auto second = out.find("  INFO kvq::engine: second, waiting for the lock\n");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);
  EXPECT_EQ(backs, 2);
  EXPECT_EQ(foreign_tokens, 0);
}

TEST_F(WaitHookTest, LinesThatWouldWaitWhileWaitsAreHeldOffAreWrittenInOrderWhenTheHoldEnds) {
  Pipe pipe;
  const std::string before = pipe.fill_leaving(0);
  const Format format(std::make_unique<FdWriter>(pipe.ends[1]), std::make_unique<FdWriter>(pipe.ends[1]), false);
  std::thread writer([&] {
    {
      const WaitsHeldOff outer;
      log(format, "kept first");
      {
        const WaitsHeldOff inner;
        log(format, "kept second");
      }
      EXPECT_EQ(asides, 0);  // the inner hold's end writes nothing: the outer one still holds
      log(format, "kept third");
      EXPECT_EQ(asides, 0);
    }
    log(format, "after the hold");
  });
  wait_for_asides(1);  // the outermost hold's end steps aside for the kept lines
  const std::string out = pipe.read_lines(4).substr(before.size());
  writer.join();
  const char* const lines[] = {"kept first", "kept second", "kept third", "after the hold"};
  std::size_t at = 0;
  for (const char* line : lines) {
    at = out.find(std::string("  INFO kvq::engine: ") + line + "\n", at);
    ASSERT_NE(at, std::string::npos) << line << " in " << out;
  }
  EXPECT_EQ(std::ranges::count(out, '\n'), 4);
  // The kept lines waited once, together; the line after the hold may have found room.
  EXPECT_GE(asides, 1);
  EXPECT_EQ(backs, asides.load());
}

// A thread the hook says may not wait for ever (the one ending an interpreter, whose
// other threads, readers included, it has ended) waits a short bound for a full pipe
// that nobody reads, then drops its lines that would wait; the process says how many as
// it exits. Run in a child: the count is the process's.
void* stay() noexcept { return nullptr; }
void come_back(void*) noexcept {}
bool bounded() noexcept { return true; }
constexpr WaitHook kBoundedHook{.step_aside = &stay, .step_back = &come_back, .waits_bounded = &bounded};

TEST(BoundedWait, LinesBehindAReaderThatIsGoneAreDroppedAndCountedAtExit) {
  const auto log_into_a_full_pipe = [] {
    set_wait_hook(&kBoundedHook);
    const Pipe pipe;
    (void)pipe.fill_leaving(0);
    // Never freed, as the subscriber's format: the count is told through it at exit.
    const auto* format =
        new Format(std::make_unique<FdWriter>(pipe.ends[1]), std::make_unique<FdWriter>(STDERR_FILENO), false);
    const Fields none;
    for (int i = 0; i < 3; ++i) format->write(EventView{Level::info, "kvq::engine", "never read", none}, {});
    std::exit(0);
  };
  EXPECT_EXIT(log_into_a_full_pipe(), ::testing::ExitedWithCode(0),
              "^Unable to write 3 events to the log output at the end: its reader is gone\n$");
}

}  // namespace
}  // namespace kvq::log
