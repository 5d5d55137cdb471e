/*
 * Replays seeded cases and compares the CRC-32 of each block of result lines with digests read
 * from a file. One stream runs through all blocks of a function, so a callback must draw exactly
 * the words the reference drew, in the same order; one draw too many shifts every later case.
 */
#include "wideint/vector_check.hpp"

#include <boost/crc.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvq::testing {

using wideint::U256;

std::uint64_t CaseStream::word() {
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Takes one word per started 64 bits, lowest limb first, then masks: 65 bits cost two words, 0
// bits none. `n` must not exceed 256.
U256 CaseStream::bits(unsigned n) {
  U256 value;
  for (unsigned i = 0; i < (n + 63) / 64; ++i) value.limbs[i] = word();
  return n >= 256 ? value : value & (U256::pow2(n) - 1);
}

U256 CaseStream::uint(unsigned max_bits) {
  const std::uint64_t w = word();
  const unsigned kind = w % 8;
  const unsigned width = static_cast<unsigned>((w >> 3) % (max_bits + 1));
  // Drawn before the switch even if unused, so the words consumed depend on the width and not on
  // the kind.
  const U256 value = bits(width);
  const U256 ones = width >= 256 ? U256::max() : U256::pow2(width) - 1;
  switch (kind) {
    case 0: return ones;
    // At the full width 2^width would need one bit more than `max_bits`, so all ones stand in.
    case 1: return width < max_bits ? U256::pow2(width) : ones;
    case 2: return value & 3;
    default: return value;
  }
}

U256 CaseStream::limbs(unsigned count) {
  static constexpr std::uint64_t FIXED[] = {0, 1, ~0ULL, ~0ULL - 1, 1ULL << 63};
  U256 value;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned kind = word() % 6;
    // Only kind 5 draws a second word.
    value.limbs[i] = kind == 5 ? word() : FIXED[kind];
  }
  return value;
}

std::map<std::string, FunctionVectors> read_vectors(const std::string& name) {
  const char* work = std::getenv("KVQ_TEST_WORK");
  std::ifstream in(std::string(work ? work : ".") + "/" + name);
  std::map<std::string, FunctionVectors> all;
  std::string function;
  FunctionVectors vectors;
  while (in >> function >> vectors.seed >> vectors.cases >> vectors.block) {
    // Rounds up: 10 cases in blocks of 4 have 3 digests.
    vectors.digests.resize((vectors.cases + vectors.block - 1) / vectors.block);
    // Digests are hex but the next header is decimal, hence the switch back.
    for (auto& digest : vectors.digests) in >> std::hex >> digest >> std::dec;
    all[function] = vectors;
  }
  return all;
}

std::string check_function(const std::string& function, const FunctionVectors& vectors,
                           const std::function<std::string(CaseStream&)>& line) {
  CaseStream stream(vectors.seed);
  std::ostringstream report;
  int reported = 0;
  for (std::size_t block = 0; block < vectors.digests.size(); ++block) {
    std::string text;
    for (std::size_t i = 0; i < vectors.block; ++i) text += line(stream) + "\n";
    boost::crc_32_type crc;
    crc.process_bytes(text.data(), text.size());
    // After two reports the remaining blocks still run, unreported.
    if (crc.checksum() == vectors.digests[block] || reported >= 2) continue;
    ++reported;
    report << function << ": block " << block << " differs from the reference (compare with gen.py OUT --explain "
           << function << " " << block << "):\n"
           << text;
  }
  return report.str();
}

std::string hex(const U256& value) { return wideint::to_hex(value); }

std::string hex(const wideint::I256& value) {
  if (!value.is_negative()) return wideint::to_hex(value.bits());
  std::string text = wideint::to_hex(value.unsigned_abs());
  text.insert(text.begin(), '-');
  return text;
}

}  // namespace kvq::testing
