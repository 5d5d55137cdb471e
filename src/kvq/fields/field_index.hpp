#pragma once
// The positions of the fields in an insertion-ordered list, found by the hash each
// field keeps: the list holds each field once and the index only its hash and
// position, so adding a field copies nothing of it and finding one allocates nothing.
// Other entries whose hash is worked out once can be indexed the same way.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq/fields/simulation_field.hpp"

namespace kvq::fields {

class FieldIndex {
 public:
  // The position of the field equal to `field`; `at(position)` gives the list's field.
  template <class At>
  std::optional<std::size_t> find(const SimulationField& field, const At& at) const {
    return find_hashed(field.hash(), [&](std::size_t position) { return at(position) == field; });
  }

  // The first position recorded under `hash` for which `matches(position)` holds: an
  // index of other entries that keep their hash, such as a protocol's metric keys.
  template <class Matches>
  std::optional<std::size_t> find_hashed(std::uint64_t hash, const Matches& matches) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.position_after == 0) return std::nullopt;
      if (slot.hash == hash && matches(slot.position_after - 1)) return slot.position_after - 1;
    }
  }

  // Records `position` for an entry with `hash` that the index does not hold yet.
  void insert(std::uint64_t hash, std::size_t position);
  void reserve(std::size_t fields);

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t position_after = 0;  // the position plus one; 0: an empty slot
  };

  void place(const Slot& slot);

  std::vector<Slot> slots_;  // a power of two in size, at most half of them taken
  std::size_t taken_ = 0;
};

}  // namespace kvq::fields
