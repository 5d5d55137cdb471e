/*
 * Exercises the path, report and pattern pieces that validation is built from. A check is given a
 * pattern, a text and a child path; when the text fails, the path is worked out and an entry joins
 * the report, and when it matches, neither happens. The tests fix the printed form of paths and
 * reports, the exact language of each pattern, and the absence of path work and allocation on the
 * success path.
 */
#include <gtest/gtest.h>

#include "core/alloc_counter.hpp"
#include "kvq/core/pattern.hpp"
#include "kvq/core/validation.hpp"

namespace kvq::core {
namespace {

TEST(ValidationPath, PrintsKeysWithDotsAndIndicesInBrackets) {
  const ValidationPath root;
  EXPECT_EQ(root.to_string(), "");
  EXPECT_EQ(root.join(std::size_t{0}).to_string(), "[0]");
  EXPECT_EQ(root.join("base").join(std::size_t{0}).to_string(), "base[0]");
  // Four joins give four segments. A key after another segment gets a dot, while an index attaches
  // without one.
  const ValidationPath deep = root.join(std::size_t{3}).join("pool_name").join(std::size_t{0}).join(std::size_t{0});
  EXPECT_EQ(deep.to_string(), "[3].pool_name[0][0]");
  EXPECT_EQ(deep.count(), 4u);
  EXPECT_EQ(root.join(std::size_t{10}).to_string(), "[10]");
  EXPECT_EQ(root.join("a").join("b").to_string(), "a.b");
}

TEST(ValidationReport, PrintsOneLinePerEntryInCheckOrder) {
  ValidationReport report;
  EXPECT_EQ(report.to_string(), "");
  const ValidationPath field = ValidationPath().join("field");
  report.add(field.join(std::size_t{0}), "first");
  report.add(field.join("x"), "second");
  // An entry at the root has an empty path, so its line is the message alone, without a colon.
  report.add(ValidationPath(), "at the root");
  EXPECT_EQ(report.to_string(), "field[0]: first\nfield.x: second\nat the root\n");
}

// A record of two fields, to show that siblings share one computed parent path.
struct Counting final : PathProvider {
  // Mutable because path() is const and still has to count its calls.
  mutable int calls = 0;
  ValidationPath path() const override {
    ++calls;
    return ValidationPath().join("parent");
  }
};

TEST(ChildPath, ComputesThePathOnceAndOnlyOnFailure) {
  Counting parent;
  ValidationReport report;
  ChildPath child(parent, "field");
  check_pattern(kIdentifierPattern, "valid_name", child, report);
  EXPECT_EQ(parent.calls, 0);
  // Two failures through the same child raise the count only to one, so the child keeps the path
  // it computed. A new child for each check would ask the parent again.
  check_pattern(kIdentifierPattern, "1bad", child, report);
  check_pattern(kTokenSymbolPattern, "a/b", child, report);
  EXPECT_EQ(parent.calls, 1);
  EXPECT_EQ(report.to_string(),
            "parent.field: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"
            "parent.field: does not match pattern /^[^/]+$/\n");
}

TEST(Patterns, AcceptExactlyTheirAnchoredLanguage) {
  struct Case {
    const Pattern& pattern;
    std::string text;
    bool matches;
  };
  // Cutting to 41 characters and adding one restores the full length of 42, so the last two cases
  // fail for the character and not for the length. The newline case shows that the end anchor does
  // not stop before a final newline.
  const std::string address = "0x" + std::string(40, 'a');
  const Case cases[] = {
      {kIdentifierPattern, "_", true},
      {kIdentifierPattern, "a1", true},
      {kIdentifierPattern, "", false},
      {kIdentifierPattern, "1a", false},
      {kIdentifierPattern, "a-b", false},
      {kIdentifierPattern, "a b", false},
      {kIdentifierPattern, "é", false},
      {kIdentifierPattern, "abc\n", false},
      {kTokenSymbolPattern, "abc\n", true},
      {kTokenSymbolPattern, "U SD é\n", true},
      {kTokenSymbolPattern, "", false},
      {kTokenSymbolPattern, "a/b", false},
      {kEthAddressPattern, address, true},
      {kEthAddressPattern, address + "a", false},
      {kEthAddressPattern, "0X" + std::string(40, 'a'), false},
      {kEthAddressPattern, address.substr(0, 41) + "\n", false},
      {kEthAddressPattern, address.substr(0, 41) + "g", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pattern.matches(c.text), c.matches) << c.pattern.source << " " << c.text;
}

TEST(Patterns, CheckingAValidTextAllocatesNothing) {
  ValidationReport report;
  RootPath root;
  // Started after the report and root exist, so it counts just the child path and the two checks.
  test::AllocationCounter allocations;
  ChildPath child(root, std::size_t{0});
  check_pattern(kIdentifierPattern, "a_valid_name", child, report);
  check_pattern(kTokenSymbolPattern, "USDC", child, report);
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_TRUE(report.empty());
}

}  // namespace
}  // namespace kvq::core
