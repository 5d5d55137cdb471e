#include <cstdlib>

#include <gtest/gtest.h>

#include "core/vectors.hpp"
#include "kvq/core/siphash.hpp"

namespace kvq::core {
namespace {

// Inputs of every length around the 8-byte block boundary and several keys,
// against an independent Python implementation.
TEST(SipHash13, AgreesWithTheReference) {
  const auto rows = test::read_vectors("siphash.txt");
  ASSERT_GT(rows.size(), 50u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    std::string bytes;
    for (std::size_t i = 0; i < row[2].size(); i += 2)
      bytes.push_back(char(std::stoi(row[2].substr(i, 2), nullptr, 16)));
    const std::uint64_t k0 = std::stoull(row[0], nullptr, 16), k1 = std::stoull(row[1], nullptr, 16);
    EXPECT_EQ(siphash13(bytes, k0, k1), std::stoull(row[3], nullptr, 16)) << row[2];
    // Fed in pieces, the stream gives the same value.
    SipHasher13 pieces(k0, k1);
    for (char c : bytes) pieces.write_u8(static_cast<std::uint8_t>(c));
    EXPECT_EQ(pieces.finish(), std::stoull(row[3], nullptr, 16));
  }
}

TEST(SipHash13, U64IsWrittenLittleEndian) {
  SipHasher13 a, b;
  a.write_u64(0);
  a.write_u64(0);
  b.write(std::string(16, '\0'));
  EXPECT_EQ(a.finish(), b.finish());
  SipHasher13 c, d;
  c.write_u64(0x0102030405060708ULL);
  d.write(std::string_view("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  EXPECT_EQ(c.finish(), d.finish());
}

}  // namespace
}  // namespace kvq::core
