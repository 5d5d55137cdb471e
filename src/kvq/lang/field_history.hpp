#pragma once
// The observations recorded for each field, oldest first, as evaluation reads
// them, in the order the fields were first recorded (so equal runs write equal
// bytes). Conditions read the same fields through the same (immutable, shared)
// trees at every block, so a lookup remembers the asking field by its address
// together with a copy of it: the next lookup from that address costs one slot
// probe and a comparison with the copy, which the asking field, sharing the copy's
// parts, passes at once by their kept hashes and addresses, instead of hashing the
// field again. An address reused by another field, or two fields sharing a slot,
// fail that comparison and only cost the full lookup.
//
// The run records each observation, whose fields come in the layout of the one
// before, by the positions of that layout's series, worked out once per layout.
//
// Lookups update that memory: one history must not be read from two threads
// at once (evaluation runs on the simulation's thread).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kvq/fields/observed_values.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/lang/block_series.hpp"
#include "kvq/revertible/insertion_map.hpp"

namespace kvq::lang {

class FieldHistory {
 public:
  using Series = std::vector<BlockValue>;
  using Map = revertible::InsertionMap<fields::SimulationField, Series>;

  FieldHistory() = default;
  explicit FieldHistory(Map series) : series_(std::move(series)) {}
  // A copy starts with no remembered lookups: those of the original name its entries.
  FieldHistory(const FieldHistory& other) : series_(other.series_) {}
  FieldHistory& operator=(const FieldHistory& other);
  FieldHistory(FieldHistory&& other) noexcept;
  FieldHistory& operator=(FieldHistory&& other) noexcept;
  ~FieldHistory() = default;

  // The field's series, created empty (as the last one) when the field has none.
  Series& operator[](const fields::SimulationField& field);
  // Null when the field has no series.
  const Series* find(const fields::SimulationField& field) const;
  // Takes out every field for which `drop(field)` holds, keeping the others' order.
  template <class Drop>
  void erase_if(Drop drop);

  // The positions of the series of the fields of `layout` (none: no fields), in its
  // order; a field without one gets an empty one (as the last). Kept for the layout
  // asked for last until a field is taken out.
  std::span<const std::size_t> positions_of(const fields::LayoutPtr& layout);
  // Whether the fields of `layout` are all this history holds: true only when it was
  // the layout asked for last, with no field added since.
  bool holds_only(const fields::LayoutPtr& layout) const noexcept {
    return placed_ == layout && placed_positions_.size() == series_.size();
  }
  Series& at(std::size_t position) { return std::next(series_.begin(), static_cast<std::ptrdiff_t>(position))->second; }

  std::size_t size() const noexcept { return series_.size(); }
  bool empty() const noexcept { return series_.empty(); }
  const Map& entries() const noexcept { return series_; }
  auto begin() const noexcept { return series_.begin(); }
  auto end() const noexcept { return series_.end(); }
  // Series can be pruned in place; the fields stay.
  auto begin() noexcept { return series_.begin(); }
  auto end() noexcept { return series_.end(); }

 private:
  // One remembered lookup: the asking field's address, a copy of it and the
  // position of the entry found. Positions only change when a field is taken out, which
  // forgets every remembered lookup.
  struct Recent {
    const fields::SimulationField* asked = nullptr;
    std::optional<fields::SimulationField> copy;
    std::size_t position = 0;
  };
  static constexpr std::size_t kRecentSlots = 512;  // a power of two

  void forget_lookups() const;
  void forget_placed() noexcept;

  Map series_;
  // Direct-mapped by address: a slot holds the latest lookup that fell in it.
  mutable std::array<Recent, kRecentSlots> recent_{};
  // The layout asked for last by `positions_of` (held, so its address names no other)
  // and the positions given for it.
  fields::LayoutPtr placed_;
  std::vector<std::size_t> placed_positions_;
};

template <class Drop>
void FieldHistory::erase_if(Drop drop) {
  std::vector<fields::SimulationField> dropped;
  for (const auto& [field, series] : series_)
    if (drop(field)) dropped.push_back(field);
  if (dropped.empty()) return;
  for (const fields::SimulationField& field : dropped) series_.remove(field);
  forget_lookups();
  forget_placed();
}

}  // namespace kvq::lang
