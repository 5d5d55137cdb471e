#pragma once
// Runs part of a test in a forked child whose address space is capped a little above
// what the process maps at the fork: an allocation past the cap fails there, never in
// the test process. AddressSanitizer reserves far more address space than any such
// cap allows, so its builds skip these tests.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <string>

#include "base/forked_child.hpp"

namespace kvq::market_data::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceCaps = false;
#else
inline constexpr bool kAddressSpaceCaps = true;
#endif

// What `body` returned in the child, "escaped: {what}" for an exception it threw, or
// how the child ended when it did not return ("killed by signal 6").
inline std::string run_with_memory_cap(std::size_t headroom, const std::function<std::string()>& body) {
  return kvq::test::run_in_forked_child([&] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const auto cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit limit{cap, cap};
    ::setrlimit(RLIMIT_AS, &limit);
    return body();
  });
}

}  // namespace kvq::market_data::test
