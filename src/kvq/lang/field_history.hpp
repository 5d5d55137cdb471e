#pragma once
// The observations recorded for each field, oldest first, as evaluation reads
// them. Conditions read the same fields through the same (immutable, shared)
// trees at every block, so a lookup remembers the asking field by its address
// together with a copy of it: the next lookup from that address costs one slot
// probe and an identity check (the same field object, in the same scope, of the
// same agent as the copy, which keeps that object alive) instead of hashing the
// field again. An address reused by another field, or two fields sharing a
// slot, fail that check and only cost the full lookup.
//
// Lookups update that memory: one history must not be read from two threads
// at once (evaluation runs on the simulation's thread).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

  // One remembered lookup: the asking field's address, a copy of it (which keeps
  // its field object alive, so that object's address names it) and the entry found.
  struct Recent {
    const fields::SimulationField* asked = nullptr;
    std::optional<fields::SimulationField> copy;
    const Entry* entry = nullptr;
  };
  static constexpr std::size_t kRecentSlots = 512;  // a power of two

  // Nodes never move, so remembered entries stay valid.
  std::unordered_map<fields::SimulationField, Series> series_;
  // Direct-mapped by address: a slot holds the latest lookup that fell in it.
  mutable std::array<Recent, kRecentSlots> recent_{};
};

}  // namespace kvq::lang
