/*
 * Computes a keyed 64-bit hash incrementally. The constructor mixes the keys into four state
 * words, write folds in completed 8-byte blocks and keeps up to seven leftover bytes in the tail,
 * and finish works on a copy of the state. How the input is split between writes therefore does
 * not change the result, and more may be written after finish.
 */
#include "kvq/core/siphash.hpp"

#include <bit>
#include <cstring>

namespace kvq::core {

namespace {
struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void compress(std::uint64_t m) noexcept {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};
}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1) noexcept
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::write(const void* data, std::size_t size) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(data);
  const auto* const end = p + size;
  length_ += size;
  State s{v0_, v1_, v2_, v3_};
  // Bytes complete a word begun by an earlier write; whole words then go in as loaded
  // (little-endian, as the bytes would have been gathered); the rest waits in the tail.
  for (; ntail_ != 0 && p != end; ++p) {
    tail_ |= std::uint64_t{*p} << (8 * ntail_);
    if (++ntail_ == 8) {
      s.compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  // If input is left here the tail is empty, since the loop above stops only when one of them runs
  // out.
  for (; end - p >= 8; p += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    s.compress(word);
  }
  // Up to seven bytes remain, so the shifts run from 0 to 48 and ntail_ ends below 8.
  for (; p != end; ++p) tail_ |= std::uint64_t{*p} << (8 * ntail_++);
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHasher13::write_u64(std::uint64_t v) noexcept {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = std::uint8_t(v >> (8 * i));
  write(bytes, 8);
}

std::uint64_t SipHasher13::finish() const noexcept {
  State s{v0_, v1_, v2_, v3_};
  // The tail leaves the top byte free for the length modulo 256: after 10 bytes, two sit in the
  // tail and the top byte is 0x0a.
  s.compress(tail_ | (length_ & 0xff) << 56);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace kvq::core
