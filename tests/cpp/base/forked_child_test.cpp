// The forked-child helper itself: a fork that fails must fail the test with its cause,
// never go on as if a child ran (its -1 would reach kill and waitpid).
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "base/forked_child.hpp"

namespace kvq::test {
namespace {

// From here on this process cannot fork: glibc's fork is a clone system call, which
// now fails with EAGAIN as when the user's process limit is reached. A filter rather
// than a process limit, which the root user is exempt from.
std::string forbid_forks() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return std::string("no filter: ") + std::strerror(errno);
  return "";
}

TEST(ForkedChild, AFailedForkFailsWithItsCause) {
  // The helper runs in a child of its own, so the filter never reaches the test process.
  const std::string inner = run_in_forked_child([] {
    if (std::string failure = forbid_forks(); !failure.empty()) return failure;
    return run_in_forked_child([] { return std::string("ran in a child"); });
  });
  EXPECT_EQ(inner, "fork failed: Resource temporarily unavailable");
}

}  // namespace
}  // namespace kvq::test
