#pragma once
// Runs part of a test in a forked child whose address space is capped a little above
// what the process maps at the fork: an allocation past the cap fails there, never in
// the test process. AddressSanitizer reserves far more address space than any such
// cap allows, so its builds skip these tests.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

namespace kvq::market_data::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceCaps = false;
#else
inline constexpr bool kAddressSpaceCaps = true;
#endif

// What `body` returned in the child, "escaped: {what}" for an exception it threw, or
// how the child ended when it did not return ("killed by signal 6").
inline std::string run_with_memory_cap(std::size_t headroom, const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const auto cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit limit{cap, cap};
    ::setrlimit(RLIMIT_AS, &limit);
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
