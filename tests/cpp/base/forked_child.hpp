#pragma once
// Runs part of a test in a forked child, so that what the child changes about its
// process (limits, namespaces, mounts) never reaches the test process. The child
// reports a text through a pipe and ends with _exit, running no exit handler.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

namespace kvq::test {

// How long a child may take before the test gives up on it. The slowest body waits
// for a 30 s look-up; a child stuck for good (a lock held at the fork by a thread
// the child does not have) then fails its test instead of holding up the suite, and
// says why before the test's own time-out (300 s) ends it.
inline constexpr std::chrono::seconds kForkedChildLimit{120};

// What `body` returned in the child, "escaped: {what}" for an exception it threw, or
// how the child ended when it did not return ("killed by signal 6", "did not end
// within 120 s"); "fork failed: {errno's text}" when there is no child. A failed fork
// must end here: its -1 given to kill or waitpid would mean every process the user
// may signal, or any child of the test.
inline std::string run_in_forked_child(const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) return std::string("no pipe: ") + std::strerror(errno);
  const pid_t child = ::fork();
  if (child < 0) {
    const std::string failure = std::string("fork failed: ") + std::strerror(errno);
    ::close(ends[0]);
    ::close(ends[1]);
    return failure;
  }
  if (child == 0) {
    ::close(ends[0]);
    std::string out;
    try {
      out = body();
    } catch (const std::exception& e) {  // reported, never left to the test framework in the child
      out = std::string("escaped: ") + e.what();
    }
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t n = ::write(ends[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kForkedChildLimit;
  const auto overdue = [&] {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return "did not end within " + std::to_string(kForkedChildLimit.count()) + " s";
  };
  std::string out;
  for (char chunk[4096];;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd readable{ends[0], POLLIN, 0};
    const int ready = left <= 0 ? 0 : ::poll(&readable, 1, static_cast<int>(left));
    if (ready == 0) {
      ::close(ends[0]);
      return overdue();
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
    if (n > 0)
      out.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  ::close(ends[0]);
  // The pipe closes as the child ends; one that closed it and went on is as stuck.
  for (int status = 0;;) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : out;
    if (ended < 0 && errno != EINTR) return out;
    if (Clock::now() >= deadline) return overdue();
    ::usleep(1000);
  }
}

}  // namespace kvq::test
