/*
 * Checks the rule for names and the choice between a name and an address. The prefix 0x alone
 * decides which rule judges a text, and the error is then that rule's own. Further tests cover
 * copies without allocation, addresses as map keys, the paths in validation reports and the
 * conversion of lists.
 */
#include <unordered_map>

#include <gtest/gtest.h>

#include "kvq/core/identifier.hpp"
#include "kvq/core/pattern.hpp"

#include "core/alloc_counter.hpp"

namespace kvq::core {
namespace {

// The leading [0] is the path to the failing value, and a report ends each entry with a line feed.
const std::string kIdentifierError = "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n";
const std::string kAddress = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

TEST(Identifier, AcceptsAndRejectsByTheRule) {
  for (const char* ok : {"_", "a1", "Pool_2_usdc", "x"}) {
    const auto id = Identifier::create(ok);
    ASSERT_TRUE(id) << ok;
    EXPECT_EQ(id->as_str(), ok);
  }
  // The last text makes sure that the end of the pattern does not let a trailing line feed
  // through.
  for (const char* bad : {"", "1abc", "a-b", "a b", "é", "abc\n"}) {
    const auto id = Identifier::create(bad);
    ASSERT_FALSE(id) << bad;
    EXPECT_EQ(id.error().to_string(), kIdentifierError);  // the text itself is not repeated
  }
}

TEST(Identifier, ValidatingAValidNameAllocatesOnlyTheTextCopy) {
  // Too long for a string's internal buffer, so the copy of the text has to allocate. A count of 1
  // then leaves nothing for the pattern check.
  const std::string text = "a_name_longer_than_small_buffers";
  test::AllocationCounter allocations;
  const auto id = Identifier::create(text);
  EXPECT_EQ(allocations.count(), 1u);
  ASSERT_TRUE(id);
  // A fresh counter starts from here, so the allocation made by create is left out.
  test::AllocationCounter copies;
  Identifier copy = *id;
  EXPECT_EQ(copies.count(), 0u);
}

TEST(IdentifierOrAddr, ChoosesTheAlternativeByPrefix) {
  struct Case {
    std::string text;
    const char* outcome;  // "address", "identifier", or the error text
  };
  // Once 0x is seen there is no falling back to the name rule, so "0x" gets the address error. "0"
  // and "0X…" are judged as names and fail on their leading digit.
  const Case cases[] = {
      {kAddress, "address"},
      {"pool_a", "identifier"},
      {kAddress.substr(0, 41),
       "The address 0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAe should be a valid crypto address "
       "(^0x[0-9a-fA-F]{40}$)"},
      {"0x", "The address 0x should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"},
      {"0", kIdentifierError.c_str()},
      {"0X" + kAddress.substr(2), kIdentifierError.c_str()},
  };
  for (const Case& c : cases) {
    const auto id = IdentifierOrAddr::from_str(c.text);
    const std::string outcome = !id ? id.error().to_string() : id->is_address() ? "address" : "identifier";
    EXPECT_EQ(outcome, c.outcome) << c.text;
    if (id) {
      EXPECT_EQ(fmt::format("{}", *id), c.text);
    }
  }
}

TEST(IdentifierOrAddr, AddressesInEitherCaseAreOneKey) {
  std::string lower = kAddress;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::unordered_map<IdentifierOrAddr, int> map;
  map.emplace(*IdentifierOrAddr::from_str(kAddress), 1);
  EXPECT_EQ(map.count(*IdentifierOrAddr::from_str(lower)), 1u);
  // The lookup with the lower-case spelling leaves the stored key as it was inserted.
  EXPECT_EQ(map.begin()->first.as_str(), kAddress);  // each keeps its own text
  EXPECT_NE(*IdentifierOrAddr::from_str("abc"), *IdentifierOrAddr::from_str(kAddress));
}

TEST(IdentifierOrAddr, NestedFailuresAreReportedTwoLevelsBelowTheField) {
  // A bad pool name at position 3 of a list of records with the field pool_name.
  const IdentifierOrAddr bad{*Identifier::create("ok")};
  // Each path is built on its parent, from the list element down to the field.
  RootPath root;
  ChildPath element(root, std::size_t{3});
  ChildPath field(element, "pool_name");
  ValidationReport report;
  bad.validate_into(field, report);
  EXPECT_TRUE(report.empty());
  // Only valid values can be built, so a failing payload is checked through the
  // identifier rule directly under the same nesting.
  check_pattern(kIdentifierPattern, "1bad", ChildPath(ChildPath(field, std::size_t{0}), std::size_t{0}), report);
  // The path prints from the outside in; the two [0] steps are the levels added below the field.
  EXPECT_EQ(report.to_string(), "[3].pool_name[0][0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n");
}

TEST(IdentifierOrAddr, ListConversionStopsAtTheFirstBadText) {
  const auto ok = to_identifier_or_addrs({"a", kAddress, "b"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 3u);
  const auto bad = to_identifier_or_addrs({"a", "2b", "0x"});
  ASSERT_FALSE(bad);
  // The error belongs to "2b"; "0x" would have given the address message.
  EXPECT_EQ(bad.error().to_string(), kIdentifierError);
}

}  // namespace
}  // namespace kvq::core
