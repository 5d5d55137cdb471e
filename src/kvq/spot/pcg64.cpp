#include "kvq/spot/pcg64.hpp"

#include <array>

namespace kvq::spot {

namespace {

// One step of the 32-bit PCG stream (XSH-RR) that expands a 64-bit seed.
std::uint32_t seed_word(std::uint64_t& x) {
  x = x * 6364136223846793005ULL + 11634580027462260723ULL;
  const auto shifted = static_cast<std::uint32_t>(((x >> 18) ^ x) >> 27);
  return std::rotr(shifted, static_cast<int>(x >> 59));
}

}  // namespace

Pcg64 Pcg64::from_seed(std::uint64_t seed) {
  // Eight words laid out little-endian: words 0-3 the initial state, 4-7 the increment.
  std::array<std::uint32_t, 8> words{};
  for (auto& w : words) w = seed_word(seed);
  const auto half = [&](std::size_t first) {
    u128 v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 32) | words[first + i];
    return v;
  };
  Pcg64 g;
  g.increment = half(4) | 1;
  g.state = (half(0) + g.increment) * kMultiplier + g.increment;
  return g;
}

}  // namespace kvq::spot
