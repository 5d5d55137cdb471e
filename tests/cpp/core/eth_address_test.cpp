/*
 * Checks an address in its two forms: EthAddress, which keeps the text as written, and EthAddr,
 * the 20 bytes decoded from it. Letter case survives printing but plays no part in equality or
 * hashing, and the checksummed spelling is worked out again from the bytes through Keccak-256.
 */
#include <unordered_set>

#include <gtest/gtest.h>

#include "core/alloc_counter.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/keccak.hpp"

namespace kvq::core {
namespace {

// The same address twice, differing only in letter case.
const std::string kMixed = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
const std::string kLower = "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";

std::string error_text(std::string_view text) {
  auto parsed = EthAddress::from_str(text);
  EXPECT_FALSE(parsed.has_value()) << text;
  // The expectation above does not stop the function, so a text that parsed must not reach
  // error().
  return parsed ? "" : parsed.error().to_string();
}

TEST(EthAddress, MixedCaseParsesPrintsBackAndEqualsLowerCase) {
  const auto mixed = EthAddress::from_str(kMixed), lower = EthAddress::from_str(kLower);
  ASSERT_TRUE(mixed && lower);
  EXPECT_EQ(fmt::format("{}", *mixed), kMixed);
  EXPECT_EQ(*mixed, *lower);
  EXPECT_EQ(mixed->hash(), lower->hash());
  // Both spellings fall into one entry, which needs equality and hash to agree.
  std::unordered_set<EthAddress> set{*mixed, *lower};
  EXPECT_EQ(set.size(), 1u);
  EXPECT_NE(*mixed, *EthAddress::from_str("0x" + std::string(40, '0')));
}

TEST(EthAddress, RejectsEveryMalformedTextNamingIt) {
  const std::string cases[] = {
      kLower + "a",             // 41 digits
      kLower.substr(0, 41),     // 39 digits
      "0X" + kLower.substr(2),  // upper-case X
      kLower.substr(2),         // no prefix
      kLower.substr(0, 20) + "g" + kLower.substr(21),
      kLower.substr(0, 41) + "\n",  // trailing line feed in place of the last digit
      "0x",
  };
  // The message repeats the refused text unchanged, even with a line feed in it.
  for (const std::string& text : cases)
    EXPECT_EQ(error_text(text), "The address " + text + " should be a valid crypto address (^0x[0-9a-fA-F]{40}$)");
  EXPECT_EQ(error_text(""), "The address  should be a valid crypto address (^0x[0-9a-fA-F]{40}$)");
}

TEST(EthAddress, DecodesDigitPairsHighNibbleFirst) {
  const auto address = EthAddress::from_str("0x0102030405060708090a0B0c0D0e0F10111213fF");
  ASSERT_TRUE(address);
  const EthAddr bytes = address->to_bytes();
  EXPECT_EQ(bytes.bytes()[0], 0x01);
  // Byte 10 comes from the pair "0B", digits 20 and 21 after the prefix. Printing the bytes gives
  // lower case, as the written case is not kept in them.
  EXPECT_EQ(bytes.bytes()[10], 0x0b);
  EXPECT_EQ(bytes.bytes()[19], 0xff);
  EXPECT_EQ(bytes.to_string(), "0x0102030405060708090a0b0c0d0e0f10111213ff");
}

TEST(EthAddress, EqualityHashAndValidationAllocateNothing) {
  const auto a = EthAddress::from_str(kMixed), b = EthAddress::from_str(kLower);
  // Report and path are made before the counter starts, so that nothing they allocate is counted.
  ValidationReport report;
  RootPath root;
  test::AllocationCounter allocations;
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hash(), b->hash());
  EthAddress copy = *a;
  a->validate_into(root, report);
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_TRUE(report.empty());
}

TEST(EthAddr, ChecksumFollowsEip55) {
  // The published EIP-55 examples.
  for (const std::string text :
       {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
        "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"}) {
    std::string lower = text;
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    lower[1] = 'x';
    // The lower-case input carries no hint of the checksum, so the capitals must come from the
    // hash.
    EXPECT_EQ(EthAddress::from_str(lower)->to_bytes().checksummed(), text);
  }
}

// Keccak-256 pads its input differently from the standardised SHA3-256, so a SHA3 routine put in
// its place would fail here.
TEST(Keccak256, MatchesKnownDigests) {
  const auto hex = [](const Keccak256Digest& d) {
    std::string s;
    for (auto b : d) s += fmt::format("{:02x}", b);
    return s;
  };
  EXPECT_EQ(hex(keccak256("")), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  // The ERC-20 transfer selector is the first four bytes of this digest.
  EXPECT_EQ(hex(keccak256("transfer(address,uint256)")).substr(0, 8), "a9059cbb");
}

}  // namespace
}  // namespace kvq::core
