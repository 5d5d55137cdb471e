#pragma once
// The observations recorded for each field, oldest first, as evaluation reads
// them. Conditions read the same fields through the same (immutable, shared)
// trees at every block, so a lookup remembers where the asking field object
// lives: the next lookup by that object costs one slot probe and one equality
// check instead of hashing the field again. A remembered entry is always
// checked for equality before use, so an address reused by another field, or
// two fields sharing a slot, only cost the full lookup.
//
// Lookups update that memory: one history must not be read from two threads
// at once (evaluation runs on the simulation's thread).
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq/fields/simulation_field.hpp"
#include "kvq/lang/block_series.hpp"

namespace kvq::lang {

class FieldHistory {
 public:
  using Series = std::vector<BlockValue>;

  // The field's series, created empty when the field has none.
  Series& operator[](const fields::SimulationField& field) { return series_[field]; }
  // Null when the field has no series.
  const Series* find(const fields::SimulationField& field) const;

  std::size_t size() const noexcept { return series_.size(); }
  auto begin() const noexcept { return series_.begin(); }
  auto end() const noexcept { return series_.end(); }

 private:
  using Entry = std::pair<const fields::SimulationField, Series>;

  // One remembered lookup: the asking field's address and the entry it found.
  struct Recent {
    const fields::SimulationField* asked = nullptr;
    const Entry* entry = nullptr;
  };
  static constexpr std::size_t kRecentSlots = 512;  // a power of two

  // Nodes never move, so remembered entries stay valid.
  std::unordered_map<fields::SimulationField, Series> series_;
  // Direct-mapped by address: a slot holds the latest lookup that fell in it.
  mutable std::array<Recent, kRecentSlots> recent_{};
};

}  // namespace kvq::lang
