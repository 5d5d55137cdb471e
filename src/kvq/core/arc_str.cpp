#include "kvq/core/arc_str.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string_view>

#include "kvq/core/debug_text.hpp"

namespace kvq::core {

// A count at or above kStatic marks a block that is never counted or freed: the
// shared empty text, and any block whose count would otherwise overflow.
struct ArcStr::Block {
  std::atomic<std::uint64_t> count;
  std::size_t length;
  std::size_t hash;  // of the text, worked out once: texts are hashed far more often than made
  char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};

namespace {
constexpr std::uint64_t kStatic = std::uint64_t{1} << 63;
ArcStr::Block empty_block{kStatic, 0, 0};  // its hash is the empty text's, see `hash`

bool block_is_static(const ArcStr::Block* b) noexcept { return b->count.load(std::memory_order_relaxed) >= kStatic; }

void retain(ArcStr::Block* b) noexcept {
  if (block_is_static(b)) return;
  if (b->count.fetch_add(1, std::memory_order_relaxed) + 1 >= kStatic - 1)
    b->count.store(std::numeric_limits<std::uint64_t>::max(), std::memory_order_relaxed);
}

void release(ArcStr::Block* b) noexcept {
  if (block_is_static(b)) return;
  if (b->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b->~Block();
    ::operator delete(b);
  }
}
}  // namespace

ArcStr::ArcStr() noexcept : block_(&empty_block) {}

ArcStr::ArcStr(std::string_view text) : block_(&empty_block) {
  if (text.empty()) return;
  void* memory = ::operator new(sizeof(Block) + text.size());
  block_ = new (memory) Block{1, text.size(), std::hash<std::string_view>{}(text)};
  std::memcpy(block_->bytes(), text.data(), text.size());
}

ArcStr::ArcStr(const ArcStr& other) noexcept : block_(other.block_) { retain(block_); }

ArcStr::ArcStr(ArcStr&& other) noexcept : block_(other.block_) { other.block_ = &empty_block; }

ArcStr& ArcStr::operator=(const ArcStr& other) noexcept { return *this = ArcStr(other); }

ArcStr& ArcStr::operator=(ArcStr&& other) noexcept {
  if (this != &other) {
    release(block_);
    block_ = other.block_;
    other.block_ = &empty_block;
  }
  return *this;
}

ArcStr::~ArcStr() { release(block_); }

std::string_view ArcStr::as_str() const noexcept { return {block_->bytes(), block_->length}; }
std::size_t ArcStr::size() const noexcept { return block_->length; }
std::size_t ArcStr::hash() const noexcept {
  // The shared empty block is ready before any constructor runs, so its hash cannot
  // be worked out there.
  static const std::size_t empty = std::hash<std::string_view>{}(std::string_view());
  return block_->length == 0 ? empty : block_->hash;
}
bool ArcStr::is_static() const noexcept { return block_is_static(block_); }

std::string debug_text(const ArcStr& text) { return "ArcStr(" + debug_quote(text.as_str()) + ")"; }

}  // namespace kvq::core
