#pragma once
// The C++ half of the differential vectors (see case_stream.py): the same SplitMix64
// case stream, and a check that the lines a function produces for the cases hash to
// the reference's block digests.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::testing {

class CaseStream {
 public:
  explicit CaseStream(std::uint64_t seed) : state_(seed) {}

  std::uint64_t word();
  std::uint64_t below(std::uint64_t n) { return word() % n; }
  wideint::U256 bits(unsigned n);
  wideint::U256 uint(unsigned max_bits);
  wideint::U256 limbs(unsigned count);

 private:
  std::uint64_t state_;
};

struct FunctionVectors {
  std::uint64_t seed = 0;
  std::size_t cases = 0;
  std::size_t block = 0;
  std::vector<std::uint32_t> digests;
};

// The vector file `name` in the suite's scratch folder, by function name.
std::map<std::string, FunctionVectors> read_vectors(const std::string& name);

// Runs `line` over the function's cases; returns "" when every block matches, otherwise
// a report of the first mismatching blocks with their lines.
std::string check_function(const std::string& function, const FunctionVectors& vectors,
                           const std::function<std::string(CaseStream&)>& line);

// Case-line fields as the reference writes them: lower-case hex, "-" before negatives.
std::string hex(const wideint::U256& value);
std::string hex(const wideint::I256& value);

}  // namespace kvq::testing
