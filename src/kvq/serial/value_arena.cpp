#include "kvq/serial/detail/value_arena.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kvq::serial {

// The blocks of freed arenas this thread keeps for the next ones.
struct SpareBlocks {
  ValueArena::Block* head = nullptr;
  std::size_t count = 0;
  bool closed = false;  // the thread is ending: nothing more is kept

  static constexpr std::size_t limit = ValueArena::spare_limit / ValueArena::block_size;

  ~SpareBlocks() {
    while (head != nullptr) ::operator delete(std::exchange(head, head->next));
    closed = true;
  }
};

namespace {
thread_local SpareBlocks spare;
}  // namespace

ValueArena::~ValueArena() {
  for (Block* b = blocks_; b != nullptr;) {
    Block* next = b->next;
    if (b->payload == block_size && spare.count < SpareBlocks::limit && !spare.closed) {
      b->next = spare.head;
      spare.head = b;
      ++spare.count;
    } else {
      ::operator delete(b);
    }
    b = next;
  }
}

ValueArena::Block* ValueArena::make_block(std::size_t payload) {
  if (payload == block_size && spare.head != nullptr) {
    --spare.count;
    return std::exchange(spare.head, spare.head->next);
  }
  auto* block = static_cast<Block*>(::operator new(sizeof(Block) + payload));
  block->payload = payload;
  return block;
}

void* ValueArena::new_block(std::size_t payload) {
  Block* block = make_block(payload);
  block->next = blocks_;
  blocks_ = block;
  return block + 1;
}

void* ValueArena::allocate_slow(std::size_t bytes) {
  // A request bigger than a quarter block gets its own, and the current block
  // keeps its space for the small ones that follow.
  if (bytes > block_size / 4) {
    if (blocks_ == nullptr) return new_block(bytes);
    Block* own = make_block(bytes);
    own->next = blocks_->next;
    blocks_->next = own;
    return own + 1;
  }
  cursor_ = static_cast<char*>(new_block(block_size));
  end_ = cursor_ + block_size;
  void* at = cursor_;
  cursor_ += bytes;
  return at;
}

// Values are relocated by copying their bytes: none of their storages points
// into the value itself.
void ValueStack::grow() {
  const std::size_t capacity = std::max<std::size_t>(64, 2 * capacity_);
  auto* data = static_cast<Value*>(::operator new(capacity * sizeof(Value)));
  if (size_ != 0) std::memcpy(static_cast<void*>(data), static_cast<const void*>(data_), size_ * sizeof(Value));
  ::operator delete(data_);
  data_ = data;
  capacity_ = capacity;
}

std::vector<Value> ValueStack::take_from(std::size_t base) {
  std::vector<Value> items(std::make_move_iterator(data_ + base), std::make_move_iterator(data_ + size_));
  drop_to(base);
  return items;
}

void ValueStack::lend_from(std::size_t base, Value& slot, Kind k, ValueArena& arena) {
  const std::size_t count = size_ - base;
  Value* elements = nullptr;
  if (count != 0) {
    elements = static_cast<Value*>(arena.allocate(count * sizeof(Value)));
    std::memcpy(static_cast<void*>(elements), static_cast<const void*>(data_ + base), count * sizeof(Value));
  }
  size_ = base;  // relocated: nothing left to destroy
  ArenaValues::lend(slot, k, elements, count);
}

void ArenaValues::give(Value& root, std::unique_ptr<ValueArena> arena) {
  if (root.has_items() && root.storage_ == Value::Storage::Lent) {
    root.storage_ = Value::Storage::Arena;
    root.block_.arena = arena.release();
  }
}

}  // namespace kvq::serial
