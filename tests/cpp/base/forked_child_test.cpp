// The forked-child helper itself: a fork that fails must fail the test with its cause,
// never go on as if a child ran (its -1 would reach kill and waitpid).
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/failing_syscalls.hpp"
#include "base/forked_child.hpp"

namespace kvq::test {
namespace {

TEST(ForkedChild, AFailedForkFailsWithItsCause) {
  // The helper runs in a child of its own, so the filter never reaches the test process.
  const std::string inner = run_in_forked_child([] {
    // glibc's fork is a clone system call: refused as when the user's process limit is reached.
    if (std::string failure = fail_system_calls({SYS_clone, SYS_clone3}, EAGAIN); !failure.empty()) return failure;
    return run_in_forked_child([] { return std::string("ran in a child"); });
  });
  EXPECT_EQ(inner, "fork failed: Resource temporarily unavailable");
}

}  // namespace
}  // namespace kvq::test
