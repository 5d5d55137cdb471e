/*
 * Tests the macros that unwrap a std::expected inside an expression, or return its error from the
 * enclosing function. Small helpers yield a success or a known error, and each test wraps the
 * macro in a function or lambda, since the early return needs one to leave.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kvq/base/try.hpp"

namespace {

using Text = std::expected<std::string, std::string>;
using Done = std::expected<void, std::string>;

Text text(bool ok, std::string s) { return ok ? Text(std::move(s)) : Text(std::unexpect, "bad " + s); }
Done check(bool ok) { return ok ? Done() : Done(std::unexpect, "check failed"); }

// Both operands through KVQ_TRY, nested in one expression.
Text joined(bool first_ok, bool second_ok) { return KVQ_TRY(text(first_ok, "a")) + KVQ_TRY(text(second_ok, "b")); }

TEST(Try, YieldsTheValueOrReturnsTheFirstError) {
  EXPECT_EQ(joined(true, true), Text("ab"));
  EXPECT_EQ(joined(false, true), Text(std::unexpect, "bad a"));
  EXPECT_EQ(joined(true, false), Text(std::unexpect, "bad b"));
}

TEST(Try, StopsAtAFailedVoidStep) {
  int reached = 0;
  auto run = [&](bool ok) -> Done {
    KVQ_TRY(check(ok));
    ++reached;
    return {};
  };
  EXPECT_TRUE(run(true).has_value());
  EXPECT_EQ(run(false), Done(std::unexpect, "check failed"));
  // Only run(true) gets past the check; run(false) returns before the increment.
  EXPECT_EQ(reached, 1);
}

TEST(Try, EvaluatesItsOperandOnce) {
  int calls = 0;
  auto run = [&]() -> Text {
    // The extra parentheses keep the comma expression a single macro argument. An expansion that
    // used its operand twice would leave calls at 2.
    std::string s = KVQ_TRY((++calls, text(true, "x")));
    return s;
  };
  EXPECT_EQ(run(), Text("x"));
  EXPECT_EQ(calls, 1);
}

TEST(Try, MovesAMoveOnlyValueOutAndLeavesANamedOperandAlone) {
  using Owned = std::expected<std::unique_ptr<int>, std::string>;
  auto take = []() -> std::expected<int, std::string> {
    // A unique_ptr cannot be copied, so this compiles only if the value is moved out of the
    // temporary.
    std::unique_ptr<int> p = KVQ_TRY(Owned(std::make_unique<int>(7)));
    return *p;
  };
  EXPECT_EQ(take(), 7);

  Text kept("kept");
  // Here the operand is a named variable, so its value must be copied; a move could leave kept
  // empty and fail the last check.
  auto copy = [&]() -> Text { return KVQ_TRY(kept) + "!"; };
  EXPECT_EQ(copy(), Text("kept!"));
  EXPECT_EQ(kept, Text("kept"));
}

struct Wrapped {
  explicit Wrapped(std::string inner) : message("outer: " + std::move(inner)) {}
  std::string message;
};

TEST(TryMap, WrapsTheErrorByTypeOrByCallable) {
  auto by_type = [](bool ok) -> std::expected<std::size_t, Wrapped> {
    return KVQ_TRY_MAP(text(ok, "t"), Wrapped).size();
  };
  EXPECT_EQ(by_type(true), 1u);
  EXPECT_EQ(by_type(false).error().message, "outer: bad t");

  auto by_callable = [](bool ok) -> std::expected<void, std::size_t> {
    // The callable changes the error's type as well: the string "check failed" becomes its length,
    // 12.
    KVQ_TRY_MAP(check(ok), [](const std::string& e) { return e.size(); });
    return {};
  };
  EXPECT_TRUE(by_callable(true).has_value());
  EXPECT_EQ(by_callable(false).error(), std::string("check failed").size());
}

}  // namespace
