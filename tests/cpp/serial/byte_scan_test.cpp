// The word-at-a-time scan must land on exactly the byte a byte-by-byte scan
// finds, including where borrows from an earlier match could flag later bytes.
#include "kvq/serial/detail/byte_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace bs = kvq::serial::byte_scan;

namespace {

bool is_stop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// Index of the first stop byte in the 8 bytes at `p`, or 8 when there is none.
unsigned reference(const unsigned char* p) {
  unsigned i = 0;
  while (i < 8 && !is_stop(p[i])) ++i;
  return i;
}

unsigned scanned(const unsigned char* p) {
  const std::uint64_t stops = bs::json_string_stops(bs::load8(p));
  return stops == 0 ? 8 : bs::first_flagged(stops);
}

TEST(ByteScan, FirstJsonStringStopMatchesByteByByteScan) {
  // Bytes around every boundary the tests use, so borrows and carries meet
  // neighbours of each kind.
  const unsigned char interesting[] = {0x00, 0x01, 0x1f, 0x20, 0x21, '"',  '#',  '!', '\\',
                                       '[',  ']',  'a',  0x7f, 0x80, 0xa2, 0xdc, 0xff};
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pick(0, sizeof interesting - 1);
  std::uniform_int_distribution<int> any(0, 255);
  unsigned char word[8];
  for (int round = 0; round < 200000; ++round) {
    for (auto& b : word) b = static_cast<unsigned char>(round % 2 ? interesting[pick(rng)] : any(rng));
    ASSERT_EQ(scanned(word), reference(word)) << "round " << round;
  }
  for (unsigned c = 0; c < 256; ++c)
    for (unsigned at = 0; at < 8; ++at) {
      for (auto& b : word) b = 'a';
      word[at] = static_cast<unsigned char>(c);
      ASSERT_EQ(scanned(word), reference(word)) << "byte " << c << " at " << at;
    }
}

TEST(ByteScan, NonAsciiFlagsAnyHighByte) {
  std::string ascii = "plain tx";
  EXPECT_FALSE(bs::any_non_ascii(bs::load8(ascii.data())));
  for (std::size_t at = 0; at < 8; ++at) {
    std::string s = ascii;
    s[at] = static_cast<char>(0x80);
    EXPECT_TRUE(bs::any_non_ascii(bs::load8(s.data()))) << at;
  }
}

TEST(ByteScan, LeadingDigitsAreCountedAndSummedExactly) {
  // Every byte value at every place among digits: the run stops at the first
  // byte that is not '0'..'9', whatever follows it.
  unsigned char word[8];
  for (unsigned c = 0; c < 256; ++c)
    for (unsigned at = 0; at < 8; ++at) {
      for (auto& b : word) b = '5';
      word[at] = static_cast<unsigned char>(c);
      const bool digit = c >= '0' && c <= '9';
      ASSERT_EQ(bs::leading_digits(bs::load8(word)), digit ? 8 : at) << "byte " << c << " at " << at;
      if (!digit) {
        for (unsigned after = at + 1; after < 8; ++after) word[after] = static_cast<unsigned char>(255 - c);
        ASSERT_EQ(bs::leading_digits(bs::load8(word)), at) << "byte " << c << " at " << at << ", more after";
      }
    }
  std::mt19937_64 rng(5);
  for (int i = 0; i < 10000; ++i) {
    const std::string digits = std::to_string(100000000 + rng() % 100000000).substr(1);  // leading zeros too
    ASSERT_EQ(bs::digits_value(bs::load8(digits.data()), 8), std::stoul(digits)) << digits;
    // Fewer digits, whatever bytes follow them (a separator, a point, more digits).
    const unsigned n = 1 + static_cast<unsigned>(rng() % 8);
    std::string text = digits.substr(0, n) + std::string(8 - n, static_cast<char>(rng() % 256));
    ASSERT_EQ(bs::digits_value(bs::load8(text.data()), n), std::stoul(digits.substr(0, n))) << text;
  }
  EXPECT_EQ(bs::digits_value(bs::load8("99999999"), 8), 99999999u);
  EXPECT_EQ(bs::digits_value(bs::load8("00000000"), 8), 0u);
  EXPECT_EQ(bs::digits_value(bs::load8("7,000000"), 1), 7u);
  EXPECT_EQ(bs::digits_value(bs::load8("1234567]"), 7), 1234567u);
}

}  // namespace
