// The forked-child helper itself: a fork that fails must fail the test with its cause,
// never go on as if a child ran (its -1 would reach kill and waitpid).
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/failing_syscalls.hpp"
#include "base/forked_child.hpp"

namespace kvq::test {
namespace {

TEST(ForkedChild, AFailedForkFailsWithItsCause) {
  // The helper runs in a child of its own, so the filter never reaches the test process.
  const std::string inner = run_in_forked_child([] {
    // glibc's fork is a clone system call: refused as when the user's process limit is
    // reached. Kernel headers older than clone3 name none, and a glibc built with them
    // makes none.
    std::vector<long> forks{SYS_clone};
#ifdef SYS_clone3
    forks.push_back(SYS_clone3);
#endif
    if (std::string failure = fail_system_calls(forks, EAGAIN); !failure.empty()) return failure;
    return run_in_forked_child([] { return std::string("ran in a child"); });
  });
  if (filter_refused(inner)) GTEST_SKIP() << inner;
  EXPECT_EQ(inner, "fork failed: Resource temporarily unavailable");
}

}  // namespace
}  // namespace kvq::test
