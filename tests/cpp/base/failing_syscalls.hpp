#pragma once
// Makes chosen system calls fail in this process from here on, for a test to meet a
// failure the system gives only rarely (a fork refused, a wait refused). A seccomp
// filter rather than a resource limit: root is exempt from the process limit, and a
// descriptor limit of 0 would also take from the sanitizers' runtime the pipe it
// checks memory with. Run it in a forked child (run_in_forked_child), never in the
// test process: the filter cannot be taken back. A sandbox may refuse the filter (a
// container's own seccomp policy, a kernel without seccomp): the child then returns the
// refusal, and the test skips by it (filter_refused) rather than failing.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::test {

// How a refused filter's reason begins.
inline constexpr std::string_view kNoFilter = "no seccomp filter (PR_SET_SECCOMP): ";

// Whether a child's answer is the refusal of its filter, not the test's outcome.
inline bool filter_refused(std::string_view answer) { return answer.starts_with(kNoFilter); }

// Each of `calls` (system call numbers, SYS_…) fails with `error`; nothing when the
// filter is in place, else why it is not.
inline std::string fail_system_calls(const std::vector<long>& calls, int error) {
  std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Matched: jump to the refusal after the remaining comparisons and the allowance.
    const auto to_refusal = static_cast<unsigned char>(calls.size() - i);
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(calls[i]), to_refusal, 0));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return std::string(kNoFilter) + std::strerror(errno);
  return "";
}

}  // namespace kvq::test
