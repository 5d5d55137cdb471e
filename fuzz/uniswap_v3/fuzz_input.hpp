#pragma once
// Reading fuzz bytes as wide integers, and the unbounded integers the targets check
// them against.
#include <boost/multiprecision/cpp_int.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kvq/wideint/uint256.hpp"
#include "kvq/wideint/uint512.hpp"

namespace kvq::fuzzing {

using Big = boost::multiprecision::cpp_int;

// Consumes the input front to back; past its end every byte reads as zero.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // `bytes` little-endian bytes (at most 32) as an unsigned value.
  wideint::U256 uint(unsigned bytes) {
    wideint::U256 v;
    for (unsigned i = 0; i < bytes; ++i) v.limbs[i / 8] |= std::uint64_t{byte()} << (8 * (i % 8));
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

inline Big big(const wideint::U256& v) {
  Big r;
  for (int i = 3; i >= 0; --i) r = (r << 64) | v.limbs[i];
  return r;
}

inline Big big(const wideint::U512& v) { return (big(v.high()) << 256) | big(v.low()); }

inline Big big(wideint::u128 v) {
  return (Big(static_cast<std::uint64_t>(v >> 64)) << 64) | static_cast<std::uint64_t>(v);
}

inline Big ceil_div(const Big& x, const Big& y) { return (x + y - 1) / y; }

inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace kvq::fuzzing
