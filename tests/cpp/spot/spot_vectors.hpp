#pragma once
// Helpers shared by the spot suites: 128-bit numbers as decimal text, doubles
// from their bits, and the committed fixtures.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kvq/spot/pcg64.hpp"

namespace kvq::test {

inline double from_bits_hex(const std::string& hex) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(hex, nullptr, 16)));
}

inline std::string fixture(const std::string& name) {
  const char* root = std::getenv("KVQ_FIXTURES");
  return std::string(root ? root : "tests/fixtures") + "/spot/" + name;
}

}  // namespace kvq::test
