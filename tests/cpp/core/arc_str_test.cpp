/*
 * Checks that copies of an ArcStr share one block of text: they allocate nothing, outlive their
 * source and can be made and dropped on several threads at once. Equality and hashing go by the
 * bytes, whichever block holds them.
 */
#include <thread>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "core/alloc_counter.hpp"
#include "kvq/core/arc_str.hpp"

namespace kvq::core {
namespace {

TEST(ArcStr, EmptyTextIsOneStaticBlockAndNeverAllocates) {
  // Started before the strings exist, so building them is counted as well.
  test::AllocationCounter allocations;
  ArcStr a, b("");
  EXPECT_TRUE(a.same_block(b));
  EXPECT_TRUE(a.is_static());
  for (int i = 0; i < 100; ++i) {
    ArcStr copy = a;
    ArcStr moved = std::move(copy);
  }
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_EQ(a.as_str(), "");
}

TEST(ArcStr, ClonesShareTheBlockWithoutAllocating) {
  ArcStr source("abc");
  test::AllocationCounter allocations;
  ArcStr clone = source;
  ArcStr assigned;
  assigned = clone;
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_TRUE(clone.same_block(source));
  source = ArcStr();  // dropping the source leaves the clones valid
  EXPECT_EQ(clone.as_str(), "abc");
  EXPECT_EQ(assigned.as_str(), "abc");
}

TEST(ArcStr, EqualityAndHashFollowTheBytes) {
  const ArcStr a("abc"), b("abc"), upper("ABC");
  EXPECT_FALSE(a.same_block(b));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, upper);
  // The hash must equal that of the plain text, not merely agree between two ArcStr values.
  EXPECT_EQ(std::hash<ArcStr>{}(a), std::hash<std::string_view>{}("abc"));
  std::unordered_map<ArcStr, int> map{{a, 1}};
  EXPECT_EQ(map.at(b), 1);
}

TEST(ArcStr, DisplayHonoursWidthAndDebugEscapes) {
  EXPECT_EQ(fmt::format("{:>6}", ArcStr("abc")), "   abc");
  EXPECT_EQ(fmt::format("{:*<5}", ArcStr("ab")), "ab***");
  EXPECT_EQ(debug_text(ArcStr("abc")), "ArcStr(\"abc\")");
  EXPECT_EQ(debug_text(ArcStr("a\"b\\c\n\x01")), "ArcStr(\"a\\\"b\\\\c\\n\\u{1}\")");
}

TEST(ArcStr, CountsSurviveConcurrentClonesAndDrops) {
  const ArcStr shared("shared text");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        ArcStr copy = shared;
        // A failed assertion returns from this lambda only; the other threads run on and are still
        // joined.
        ASSERT_EQ(copy.as_str(), "shared text");
      }
    });
  for (auto& th : threads) th.join();
  // The original must still hold its text after 40000 copies were dropped.
  EXPECT_EQ(shared.as_str(), "shared text");
}

}  // namespace
}  // namespace kvq::core
