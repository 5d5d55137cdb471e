#include "kvq/lang/field_history.hpp"

#include <bit>

namespace kvq::lang {

namespace {

// Field objects are at least 8 bytes apart; the low bits carry nothing.
constexpr int kAlignmentBits = std::countr_zero(alignof(fields::SimulationField));

// The same field object in the same place (variant, scope, agent): equal
// without comparing the objects' contents.
bool same_parts(const fields::SimulationField& a, const fields::SimulationField& b) {
  return std::visit(
      [&]<class Place>(const Place& x) {
        const auto* y = std::get_if<Place>(&b.value());
        if (y == nullptr || !x.field.same_object(y->field)) return false;
        if constexpr (requires { x.agent; }) {
          if (!(x.agent == y->agent)) return false;
        }
        if constexpr (requires { x.protocol; }) {
          return x.protocol == y->protocol;
        } else {
          return true;
        }
      },
      a.value());
}

}  // namespace

const FieldHistory::Series* FieldHistory::find(const fields::SimulationField& field) const {
  Recent& slot = recent_[(reinterpret_cast<std::uintptr_t>(&field) >> kAlignmentBits) % kRecentSlots];
  if (slot.asked == &field && slot.copy && same_parts(*slot.copy, field)) return &slot.entry->second;
  const auto it = series_.find(field);
  if (it == series_.end()) return nullptr;
  slot = {&field, field, &*it};
  return &it->second;
}

}  // namespace kvq::lang
