/*
 * Keeps one insertion-ordered map of series and two memories over it: `recent_` for lookups by
 * field address, `placed_` with `placed_positions_` for one layout. Both store positions, not
 * pointers, so appending a field leaves them valid, but replacing the map does not. Copy
 * assignment therefore clears them, while moves carry them along with the map they describe.
 */
#include "kvq/lang/field_history.hpp"

#include <bit>
#include <iterator>

namespace kvq::lang {

namespace {

// Field objects are at least 8 bytes apart; the low bits carry nothing.
constexpr int kAlignmentBits = std::countr_zero(alignof(fields::SimulationField));

}  // namespace

FieldHistory& FieldHistory::operator=(const FieldHistory& other) {
  if (this == &other) return *this;
  series_ = other.series_;
  // The old positions index the replaced map; a kept slot could still pass the field comparison
  // and hand back another field's series.
  forget_lookups();
  forget_placed();
  return *this;
}

FieldHistory::FieldHistory(FieldHistory&& other) noexcept
    : series_(std::move(other.series_)),
      recent_(std::move(other.recent_)),
      placed_(std::move(other.placed_)),
      placed_positions_(std::move(other.placed_positions_)) {
  // Moving a slot leaves its address, position and engaged optional behind, so the source must be
  // cleared or it could answer from a map it gave away.
  other.forget_lookups();
  other.forget_placed();
}

FieldHistory& FieldHistory::operator=(FieldHistory&& other) noexcept {
  if (this == &other) return *this;
  series_ = std::move(other.series_);
  recent_ = std::move(other.recent_);
  placed_ = std::move(other.placed_);
  placed_positions_ = std::move(other.placed_positions_);
  other.forget_lookups();
  other.forget_placed();
  return *this;
}

void FieldHistory::forget_lookups() const { recent_.fill(Recent{}); }

void FieldHistory::forget_placed() noexcept {
  placed_.reset();
  placed_positions_.clear();
}

std::span<const std::size_t> FieldHistory::positions_of(const fields::LayoutPtr& layout) {
  if (placed_ == layout) return placed_positions_;
  placed_positions_.clear();
  const std::size_t size = layout ? layout->size() : 0;
  placed_positions_.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const fields::SimulationField& field = (*layout)[i];
    const std::optional<std::size_t> position = series_.position(field);
    // A missing field is appended next, so its position is the size before the insert: with 3
    // series held, the first new field gets 3, the second 4.
    placed_positions_.push_back(position ? *position : series_.size());
    if (!position) series_.get_or_insert_with(field, [] { return Series{}; });
  }
  placed_ = layout;
  return placed_positions_;
}

FieldHistory::Series& FieldHistory::operator[](const fields::SimulationField& field) {
  return series_.get_or_insert_with(field, [] { return Series{}; });
}

const FieldHistory::Series* FieldHistory::find(const fields::SimulationField& field) const {
  // With 8-byte alignment, address 0x1008 shifts to 513 and falls in slot 1.
  Recent& slot = recent_[(reinterpret_cast<std::uintptr_t>(&field) >> kAlignmentBits) % kRecentSlots];
  if (slot.asked == &field && slot.copy && *slot.copy == field)
    return &std::next(series_.begin(), static_cast<std::ptrdiff_t>(slot.position))->second;
  const std::optional<std::size_t> position = series_.position(field);
  // A miss is not remembered, so a field recorded later is found by the next lookup.
  if (!position) return nullptr;
  slot = {&field, field, *position};
  return &std::next(series_.begin(), static_cast<std::ptrdiff_t>(*position))->second;
}

}  // namespace kvq::lang
