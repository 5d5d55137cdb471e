#pragma once
// The xoshiro256++ generator and SplitMix64, the standard way to fill its state from a
// single number. Both are bit-exact to their reference definitions: addresses derived
// from names must be the same on every machine and in every run.
#include <array>
#include <cstdint>

namespace kvq::sim {

class SplitMix64 {
 public:
  constexpr explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  constexpr std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

class Xoshiro256PlusPlus {
 public:
  using Seed = std::array<std::uint8_t, 32>;

  // Words from the seed, little-endian. The all-zero state is a fixed point of the
  // generator, so an all-zero seed takes the first four outputs of SplitMix64(0) instead.
  constexpr explicit Xoshiro256PlusPlus(const Seed& seed) {
    bool all_zero = true;
    for (std::size_t w = 0; w < 4; ++w) {
      std::uint64_t word = 0;
      for (std::size_t b = 0; b < 8; ++b) word |= std::uint64_t{seed[8 * w + b]} << (8 * b);
      s_[w] = word;
      all_zero = all_zero && word == 0;
    }
    if (all_zero) {
      SplitMix64 fallback(0);
      for (auto& word : s_) word = fallback.next();
    }
  }

  constexpr std::uint64_t next() {
    const std::uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

 private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::array<std::uint64_t, 4> s_{};
};

}  // namespace kvq::sim
