// A descriptor, kernel or seccomp profile that refuses the non-waiting write's flag loses
// no line: each is written the waiting way instead, and nothing is reported. The refusal
// is made by a seccomp filter in a forked child, which answers every pwritev2 call that
// asks RWF_NOWAIT with the error of the case.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

#include "kvq/log/format.hpp"
#include "log/string_writer.hpp"

namespace kvq::log {
namespace {

bool refuse_the_flag_with(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwritev2, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[5])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RWF_NOWAIT, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

constexpr int kLines = 241;

// In a child refused with `error`: writes kLines lines to `out`; exits 0 when none was
// reported, 2 when the filter could not be installed, 1 otherwise.
int log_in_a_refusing_child(int error, int out) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!refuse_the_flag_with(error)) ::_exit(2);
    std::string errors;
    {
      const Format format(std::make_unique<FdWriter>(out), std::make_unique<testing::StringWriter>(errors), false);
      const Fields none;
      for (int line = 0; line < kLines; ++line) format.write(EventView{Level::info, "kvq::engine", "kept", none}, {});
    }
    if (!errors.empty()) std::fputs(errors.c_str(), stderr);
    ::_exit(errors.empty() ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t lines_in(int fd) {
  std::string seen;
  for (char chunk[4096]; const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(seen.size()));)
    seen.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  return static_cast<std::size_t>(std::ranges::count(seen, '\n'));
}

TEST(RefusedNonWaitingWrite, EveryLineIsWrittenTheWaitingWay) {
  for (const int error : {EOPNOTSUPP, ENOSYS, EINVAL, EPERM}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);  // of 64 KiB, for 14 kB of lines
    EXPECT_EQ(log_in_a_refusing_child(error, ends[1]), 0) << error;
    ::close(ends[1]);
    std::string seen;
    for (char chunk[4096]; const ssize_t n = ::read(ends[0], chunk, sizeof chunk);)
      seen.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    ::close(ends[0]);
    EXPECT_EQ(std::ranges::count(seen, '\n'), kLines) << error;

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(log_in_a_refusing_child(error, ::fileno(file)), 0) << error;
    EXPECT_EQ(lines_in(::fileno(file)), kLines) << error;
    std::fclose(file);
  }
}

}  // namespace
}  // namespace kvq::log
