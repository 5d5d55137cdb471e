/*
 * Maps field hashes to positions in an open-addressed table with linear probing. `insert` makes
 * room through `reserve`, then `place` takes the first free slot from the hash's own.
 */
#include "kvq/fields/field_index.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace kvq::fields {

namespace {

constexpr std::size_t kSmallestTable = 16;

}  // namespace

void FieldIndex::place(const Slot& slot) {
  // Works as a mask because the size is a power of two.
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slot.hash & mask;
  while (slots_[i].position_after != 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

void FieldIndex::reserve(std::size_t fields) {
  // At most half the slots are taken, so probing finds a free one: 8 fields fit in 16 slots, 9
  // need 32.
  const std::size_t wanted = std::bit_ceil(std::max(kSmallestTable, 2 * fields));
  if (wanted <= slots_.size()) return;
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(wanted));
  for (const Slot& slot : old)
    if (slot.position_after != 0) place(slot);
}

void FieldIndex::insert(std::uint64_t hash, std::size_t position) {
  reserve(taken_ + 1);
  // Stored plus one, since 0 marks a free slot.
  place({hash, position + 1});
  ++taken_;
}

}  // namespace kvq::fields
