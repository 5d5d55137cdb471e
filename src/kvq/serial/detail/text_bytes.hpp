#pragma once
// The bytes of a text, bytes, raw or extension value: up to 16 of them inline,
// longer ones in one heap block of exactly their size. It takes 24 bytes where a
// std::string takes 32, and moves by copying those bytes, which keeps values
// small and cheap to move: documents hold millions of them.
//
// A reader handing out one scalar at a time may instead borrow bytes that live
// in its input (`borrow`): nothing is copied, and any copy or move of the value
// owns its bytes, so a borrowed view never outlives the reader's next call.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace kvq::serial {

class TextBytes {
 public:
  static constexpr std::size_t inline_capacity = 16;

  TextBytes() : size_(0) {}
  explicit TextBytes(std::string_view s) : size_(s.size()) {
    if (on_heap()) {
      u_.heap = new char[size_];
      std::memcpy(u_.heap, s.data(), size_);
    } else {
      copy_short(u_.local, s.data(), s.size());
    }
  }
  static TextBytes borrow(std::string_view s) { return TextBytes(Borrowed{}, s); }
  TextBytes(const TextBytes& other) : TextBytes(other.view()) {}
  TextBytes(TextBytes&& other) noexcept : size_(other.size_), u_(other.u_) {
    if (borrowed()) {
      // What moves on owns its bytes.
      new (this) TextBytes(other.view());
      return;
    }
    other.size_ = 0;
  }
  TextBytes& operator=(const TextBytes&) = delete;
  TextBytes& operator=(TextBytes&&) = delete;
  ~TextBytes() {
    if (on_heap()) delete[] u_.heap;
  }

  std::string_view view() const {
    return {borrowed() || on_heap() ? u_.heap : u_.local, static_cast<std::size_t>(size_ & ~borrowed_bit)};
  }

 private:
  struct Borrowed {};
  // Up to 16 bytes in at most two fixed-size, possibly overlapping copies each
  // way: most keys and short texts, without a call to a copy of any length.
  static void copy_short(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
  }
  TextBytes(Borrowed, std::string_view s) : size_(s.size() | borrowed_bit) { u_.heap = const_cast<char*>(s.data()); }

  static constexpr std::uint64_t borrowed_bit = std::uint64_t{1} << 63;
  bool borrowed() const { return (size_ & borrowed_bit) != 0; }
  bool on_heap() const { return size_ > inline_capacity && !borrowed(); }

  std::uint64_t size_;
  union Storage {
    char* heap;
    char local[inline_capacity];
  } u_;
};

}  // namespace kvq::serial
