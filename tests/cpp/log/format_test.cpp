/*
 * Drives a Format through an output that refuses bytes and through many threads writing at once.
 * Each event goes to the first writer, and a failure there becomes a line on the second one
 * instead of stopping later events. The strings are declared before the Format because
 * StringWriter keeps a reference to them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "kvq/log/format.hpp"
#include "log/string_writer.hpp"

namespace kvq::log {
namespace {

using testing::StringWriter;

TEST(Format, ReportsAFailedWriteOnTheErrorWriterAndCarriesOn) {
  // /dev/full opens normally but fails writes with ENOSPC, which gives the error text expected
  // below.
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  std::string errors;
  Format format(std::make_unique<FdWriter>(full), std::make_unique<StringWriter>(errors), false);
  const Fields none;
  format.write(EventView{Level::error, "kvq::engine", "lost", none}, {});
  format.write(EventView{Level::error, "kvq::engine", "lost too", none}, {});
  ::close(full);
  EXPECT_EQ(errors,
            "Unable to write an event to the log output: No space left on device\n"
            "Unable to write an event to the log output: No space left on device\n");
}

TEST(Format, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 4, kEvents = 300;
  std::string out, errors;
  Format format(std::make_unique<StringWriter>(out), std::make_unique<StringWriter>(errors), false);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&format, t] {
      std::string padding(200, static_cast<char>('a' + t));
      for (int i = 0; i < kEvents; ++i) {
        Fields fields{{"thread", std::to_string(t)}, {"i", std::to_string(i)}};
        format.write(EventView{Level::info, "kvq::engine", padding, fields}, {});
      }
    });
  }
  // StringWriter appends with no lock of its own, so the strings are read only after the threads
  // have ended.
  for (auto& thread : threads) thread.join();

  // The back-reference wants the first letter 199 more times, 200 in all as in the padding, so a
  // line mixing two threads' text does not match.
  const std::regex line(R"(\S+Z  INFO kvq::engine: ([a-d])\1{199} thread=(\d) i=\d+)");
  std::istringstream lines(out);
  int count = 0;
  for (std::string text; std::getline(lines, text); ++count) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    EXPECT_EQ(match[1].str()[0] - 'a', std::stoi(match[2].str()));
  }
  EXPECT_EQ(count, kThreads * kEvents);
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace kvq::log
