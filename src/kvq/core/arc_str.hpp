#pragma once
// Immutable UTF-8 text shared by an atomic reference count. Every validated name
// keeps its text in one of these, so copying a name never allocates or copies bytes.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kvq::core {

class ArcStr {
 public:
  ArcStr() noexcept;  // the shared empty text, no allocation
  explicit ArcStr(std::string_view text);
  ArcStr(const ArcStr& other) noexcept;
  ArcStr(ArcStr&& other) noexcept;
  ArcStr& operator=(const ArcStr& other) noexcept;
  ArcStr& operator=(ArcStr&& other) noexcept;
  ~ArcStr();

  std::string_view as_str() const noexcept;
  std::size_t size() const noexcept;
  // `std::hash<std::string_view>` of the text, kept since the text was made.
  std::size_t hash() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  // True when both handles refer to one block (clones, or the empty text).
  bool same_block(const ArcStr& other) const noexcept { return block_ == other.block_; }
  bool is_static() const noexcept;

  friend bool operator==(const ArcStr& a, const ArcStr& b) noexcept {
    return a.block_ == b.block_ || a.as_str() == b.as_str();
  }

  struct Block;

 private:
  Block* block_;
};

// `ArcStr("abc")`: the text quoted and escaped.
std::string debug_text(const ArcStr& text);

}  // namespace kvq::core

template <>
struct std::hash<kvq::core::ArcStr> {
  // Hashes like the plain text, so an ArcStr key and a string key agree.
  std::size_t operator()(const kvq::core::ArcStr& s) const noexcept { return s.hash(); }
};

template <>
struct fmt::formatter<kvq::core::ArcStr> : fmt::formatter<std::string_view> {
  auto format(const kvq::core::ArcStr& s, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(s.as_str(), ctx);
  }
};
