#pragma once
// Runs part of a test in a forked child, so that what the child changes about its
// process (limits, namespaces, mounts) never reaches the test process. The child
// reports a text through a pipe and ends with _exit, running no exit handler.
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace kvq::market_data::test {

// What `body` returned in the child, "escaped: {what}" for an exception it threw, or
// how the child ended when it did not return ("killed by signal 6").
inline std::string run_in_forked_child(const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  const pid_t child = ::fork();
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
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return out;
}

}  // namespace kvq::market_data::test
