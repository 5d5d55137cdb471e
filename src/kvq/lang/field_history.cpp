#include "kvq/lang/field_history.hpp"

#include <bit>

namespace kvq::lang {

namespace {

// Field objects are at least 8 bytes apart; the low bits carry nothing.
constexpr int kAlignmentBits = std::countr_zero(alignof(fields::SimulationField));

}  // namespace

const FieldHistory::Series* FieldHistory::find(const fields::SimulationField& field) const {
  Recent& slot = recent_[(reinterpret_cast<std::uintptr_t>(&field) >> kAlignmentBits) % kRecentSlots];
  if (slot.asked == &field && slot.entry->first == field) return &slot.entry->second;
  const auto it = series_.find(field);
  if (it == series_.end()) return nullptr;
  slot = {&field, &*it};
  return &it->second;
}

}  // namespace kvq::lang
