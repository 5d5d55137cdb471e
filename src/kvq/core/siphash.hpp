#pragma once
// SipHash-1-3 (one round per 8-byte block, three to finish), 64-bit output, fed as
// a byte stream. Keys are chosen by the caller; the same input and keys give the
// same value in every process.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvq::core {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept;
  void write(const void* data, std::size_t size) noexcept;
  void write(std::string_view bytes) noexcept { write(bytes.data(), bytes.size()); }
  void write_u8(std::uint8_t v) noexcept { write(&v, 1); }
  void write_u64(std::uint64_t v) noexcept;  // 8 bytes, little-endian
  std::uint64_t finish() const noexcept;

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};

inline std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept {
  SipHasher13 h(k0, k1);
  h.write(bytes);
  return h.finish();
}

}  // namespace kvq::core
