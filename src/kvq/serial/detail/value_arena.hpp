#pragma once
// Building a whole document in one arena that its root value owns: every
// container's elements and every long text below the root are carved from a few
// large blocks, so reading allocates once per block rather than once per
// container, and freeing the document frees those blocks without visiting its
// values. The blocks of a freed document are kept for the next document read on
// the same thread (up to `spare_limit` bytes of them), so reading and freeing
// documents in turn neither hands pages back to the system nor faults them in
// again.
//
// Values in the arena are lent: they are never destroyed one by one, and a copy
// or move of one owns its storage (as a borrowed text does), so a value taken out
// of a document outlives it. Mutable access to a container in the arena first
// gives it storage of its own (value.hpp), so nothing that must be freed is ever
// stored in the arena.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "kvq/serial/value.hpp"

namespace kvq::serial {

class ValueArena {
 public:
  ValueArena() = default;
  ValueArena(const ValueArena&) = delete;
  ValueArena& operator=(const ValueArena&) = delete;
  ~ValueArena();

  // `bytes` of storage aligned for a Value, alive until the arena is freed.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + alignof(Value) - 1) & ~(alignof(Value) - 1);
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) return allocate_slow(bytes);
    void* at = cursor_;
    cursor_ += bytes;
    return at;
  }
  std::string_view copy(std::string_view text) {
    char* to = static_cast<char*>(allocate(text.size()));
    std::memcpy(to, text.data(), text.size());
    return {to, text.size()};
  }

 private:
  struct Block {
    Block* next;
    std::size_t payload;  // bytes after the header
  };
  friend struct SpareBlocks;

 public:
  // Blocks small enough for the allocator's ordinary heap; larger requests get a
  // block of their own, which is never kept.
  static constexpr std::size_t block_size = std::size_t{64} * 1024;
  static constexpr std::size_t spare_limit = std::size_t{64} * 1024 * 1024;

 private:
  void* allocate_slow(std::size_t bytes);
  void* new_block(std::size_t payload);
  static Block* make_block(std::size_t payload);

  Block* blocks_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
};

// A reader's scratch stack of values that are moved by relocating their bytes:
// values lent by an arena must not go through Value's move, which copies them.
class ValueStack {
 public:
  ValueStack() = default;
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  ~ValueStack() {
    drop_to(0);
    ::operator delete(data_);
  }

  std::size_t size() const { return size_; }
  Value& operator[](std::size_t i) { return data_[i]; }
  // A new null value on top.
  Value& emplace() {
    if (size_ == capacity_) grow();
    return *new (data_ + size_++) Value();
  }
  // Moves `v` on top by relocating its bytes, and leaves `v` null.
  void relocate(Value& v) {
    if (size_ == capacity_) grow();
    std::memcpy(static_cast<void*>(data_ + size_++), static_cast<const void*>(&v), sizeof(Value));
    new (&v) Value();
  }
  // Destroys the values from `base` on.
  void drop_to(std::size_t base) {
    while (size_ > base) data_[--size_].~Value();
  }
  // The values from `base` on, moved into a vector of exactly their number.
  std::vector<Value> take_from(std::size_t base);
  // Hands the values from `base` on to the arena as the elements of a container
  // of kind `k`, built at `slot`, which must be null.
  void lend_from(std::size_t base, Value& slot, Kind k, ValueArena& arena);

 private:
  void grow();

  Value* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// What a document reader needs of a value built in an arena.
struct ArenaValues {
  // `slot`, holding nothing to destroy, becomes a container of kind `k` whose
  // `count` elements, at `elements` in the arena, it borrows.
  static void lend(Value& slot, Kind k, Value* elements, std::size_t count) {
    new (&slot) Value();
    slot.kind_ = k;
    slot.storage_ = Value::Storage::Lent;
    slot.block_ = {elements, count, nullptr};
  }
  // `slot`, holding nothing to destroy, becomes an extension of `type` whose
  // data, in the arena, it borrows.
  static void lend_ext(Value& slot, std::int8_t type, std::string_view data) {
    new (&slot) Value();
    slot.borrow_text(Kind::Ext, data);
    slot.ext_type_ = type;
  }
  // `root`, a container built by `lend` (or any other value, which needs no
  // arena), owns `arena` from now on.
  static void give(Value& root, std::unique_ptr<ValueArena> arena);
};

}  // namespace kvq::serial
