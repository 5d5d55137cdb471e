/*
 * Tests the precondition macro in whichever way the build sets it: kPreconditionsChecked decides
 * at run time which of the two opposite tests skips itself.
 */
#include "kvq/base/expects.hpp"

#include <gtest/gtest.h>

namespace {

int checked_index(int i, int size) {
  KVQ_EXPECTS(i >= 0 && i < size);
  return i;
}

TEST(Expects, AMetConditionPasses) { EXPECT_EQ(checked_index(2, 3), 2); }

// Built both ways: checked in the sanitizer preset, compiled out in release.
TEST(Expects, AFailedConditionPanicsWithItsTextWhenChecked) {
  if (!kvq::kPreconditionsChecked) GTEST_SKIP() << "preconditions are compiled out in this build";
  try {
    checked_index(3, 3);
    FAIL() << "no panic";
  } catch (const kvq::Panic& e) {
    // The message quotes the condition as written in checked_index, so rewording it there changes
    // this text.
    EXPECT_STREQ(e.what(), "precondition failed: i >= 0 && i < size");
  }
}

TEST(Expects, ACompiledOutConditionIsNeverEvaluated) {
  if (kvq::kPreconditionsChecked) GTEST_SKIP() << "preconditions are checked in this build";
  int evaluated = 0;
  KVQ_EXPECTS(++evaluated > 0);
  EXPECT_EQ(evaluated, 0);
}

struct Checked {
  static void run() KVQ_NOEXCEPT_UNLESS_CHECKED {}
};
// With checks on, the function must not be noexcept: a Panic leaving it would end in
// std::terminate.
static_assert(noexcept(Checked::run()) == !kvq::kPreconditionsChecked);

}  // namespace
