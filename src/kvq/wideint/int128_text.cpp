#include "kvq/wideint/int128_text.hpp"

#include <cstdint>
#include <iterator>

namespace kvq::wideint {

std::string to_string(u128 value) {
  // Nineteen digits at a time by one 128-bit division each; the digits of a chunk
  // then come from 64-bit arithmetic.
  constexpr std::uint64_t kTenPow19 = 10'000'000'000'000'000'000ULL;
  char digits[39];  // 2^128 - 1 has 39
  char* first = std::end(digits);
  const auto put = [&first](std::uint64_t digit) { *--first = static_cast<char>('0' + digit); };
  while (value > UINT64_MAX) {
    auto chunk = static_cast<std::uint64_t>(value % kTenPow19);
    value /= kTenPow19;
    for (int i = 0; i < 19; ++i, chunk /= 10) put(chunk % 10);
  }
  auto low = static_cast<std::uint64_t>(value);
  do put(low % 10);
  while ((low /= 10) != 0);
  return std::string(first, std::end(digits));
}

}  // namespace kvq::wideint
