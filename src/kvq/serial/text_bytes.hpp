#pragma once
// The bytes of a text, bytes, raw or extension value: up to 16 of them inline,
// longer ones in one heap block of exactly their size. It takes 24 bytes where a
// std::string takes 32, and moves by copying those bytes, which keeps values
// small and cheap to move: documents hold millions of them.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace kvq::serial {

class TextBytes {
 public:
  TextBytes() : size_(0) {}
  explicit TextBytes(std::string_view s) : size_(s.size()) {
    char* to = on_heap() ? (u_.heap = new char[size_]) : u_.local;
    if (size_ != 0) std::memcpy(to, s.data(), size_);
  }
  TextBytes(const TextBytes& other) : TextBytes(other.view()) {}
  TextBytes(TextBytes&& other) noexcept : size_(other.size_), u_(other.u_) { other.size_ = 0; }
  TextBytes& operator=(const TextBytes&) = delete;
  TextBytes& operator=(TextBytes&&) = delete;
  ~TextBytes() {
    if (on_heap()) delete[] u_.heap;
  }

  std::string_view view() const { return {on_heap() ? u_.heap : u_.local, size_}; }

 private:
  static constexpr std::size_t inline_capacity = 16;
  bool on_heap() const { return size_ > inline_capacity; }

  std::size_t size_;
  union Storage {
    char* heap;
    char local[inline_capacity];
  } u_;
};

}  // namespace kvq::serial
