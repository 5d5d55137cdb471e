// Forks before anything of this process has asked for the fork count, and prints the
// count the child sees (1 when the count was armed as the library was loaded).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "kvq/base/fork_generation.hpp"

int main() {
  const pid_t child = ::fork();
  if (child < 0) return 2;
  if (child == 0) {
    std::printf("%llu\n", static_cast<unsigned long long>(kvq::fork_generation()));
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 3;
  return 0;
}
