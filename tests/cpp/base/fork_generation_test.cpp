#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/forked_child.hpp"
#include "kvq/base/fork_generation.hpp"

namespace kvq {
namespace {

TEST(ForkGeneration, CountsEachForkInTheChildOnly) {
  const std::uint64_t here = fork_generation();
  const std::string seen = test::run_in_forked_child([here] {
    const std::string grandchild =
        test::run_in_forked_child([here] { return std::to_string(fork_generation() - here); });
    return std::to_string(fork_generation() - here) + " " + grandchild;
  });
  EXPECT_EQ(seen, "1 2");
  EXPECT_EQ(fork_generation(), here);
}

// The count must be armed before the first fork, not at the first question: a process
// that forks before asking would otherwise see its child as itself.
TEST(ForkGeneration, IsArmedBeforeTheFirstQuestion) {
  const std::unique_ptr<FILE, int (*)(FILE*)> probe(::popen(KVQ_FORK_COUNT_PROBE, "r"), &::pclose);
  ASSERT_NE(probe, nullptr);
  std::string out;
  for (char chunk[64]; std::fgets(chunk, sizeof chunk, probe.get()) != nullptr;) out += chunk;
  EXPECT_EQ(out, "1\n");
}

}  // namespace
}  // namespace kvq
