/*
 * Keeps the plans observing reuses from step to step and passes number buffers and layout owners
 * round between steps. Plans lie in small lists searched from the front, matched by layout
 * pointer, stamp and table address, not by contents. Each list drops its oldest plan when full, so
 * a reference or pointer to a plan holds only until the next plan is added to the same list.
 */
#include "kvq/engine/observation/observation_memo.hpp"

#include <memory>
#include <utility>

namespace kvq::engine {

namespace {

MergePlan make_merge(const fields::LayoutPtr& a, const fields::LayoutPtr& b) {
  MergePlan plan{a, b, std::make_shared<fields::ObservedLayout>(), {}};
  fields::ObservedLayout& merged = *plan.merged;
  merged.reserve(a->size() + b->size());
  for (std::size_t i = 0; i < a->size(); ++i) merged.append((*a)[i]);
  plan.slots.reserve(b->size());
  for (std::size_t i = 0; i < b->size(); ++i) {
    const fields::SimulationField& field = (*b)[i];
    // A field both layouts have points back into the part copied from `a`. With `a` = {x, y} and
    // `b` = {y, z}, merged is {x, y, z} and slots are {1, 2}: 1 is below a->size(), so y was
    // reported twice.
    if (const auto at = a->position(field)) {
      plan.slots.push_back(*at);
      continue;
    }
    plan.slots.push_back(merged.size());
    merged.append(field);
  }
  return plan;
}

}  // namespace

const MergePlan& ObservationMemo::merge(const fields::LayoutPtr& a, const fields::LayoutPtr& b) {
  for (const MergePlan& plan : merges_)
    if (plan.a == a && plan.b == b) return plan;
  if (merges_.size() == kKept) merges_.erase(merges_.begin());
  return merges_.emplace_back(make_merge(a, b));
}

const AggregationPlan* ObservationMemo::aggregation(const fields::LayoutPtr& from, const void* table) const {
  for (const AggregationPlan& plan : aggregations_)
    if (plan.from == from && plan.table == table) return &plan;
  return nullptr;
}

const AggregationPlan& ObservationMemo::keep(AggregationPlan plan) {
  if (aggregations_.size() == kKept) aggregations_.erase(aggregations_.begin());
  return aggregations_.emplace_back(std::move(plan));
}

RequiredPlan* ObservationMemo::required(std::uint64_t stamp, const void* mapping, const void* table) {
  for (RequiredPlan& plan : required_)
    if (plan.stamp == stamp && plan.mapping == mapping && plan.table == table) return &plan;
  return nullptr;
}

RequiredPlan& ObservationMemo::keep(RequiredPlan plan) {
  if (required_.size() == kKept) required_.erase(required_.begin());
  return required_.emplace_back(std::move(plan));
}

fields::ObservedNumbers ObservationMemo::take_buffer() {
  fields::ObservedNumbers buffer = std::exchange(spare_, {});
  // Clearing drops the old values but leaves the room, which is what spares the next step an
  // allocation.
  buffer.clear();
  return buffer;
}

void ObservationMemo::keep_room(fields::ObservedNumbers&& numbers) {
  if (numbers.capacity() > spare_.capacity()) spare_ = std::move(numbers);
}

fields::LayoutPtr& ObservationMemo::owner_slot(const fields::ObservedLayout* layout) {
  fields::LayoutPtr* empty = nullptr;
  for (fields::LayoutPtr& owner : owners_) {
    // A match wins over an empty slot seen earlier, so the whole array is searched before an empty
    // one is used; otherwise one layout could fill several slots.
    if (owner.get() == layout) return owner;
    if (empty == nullptr && !owner) empty = &owner;
  }
  if (empty != nullptr) return *empty;
  fields::LayoutPtr& next = owners_[turn_];
  turn_ = (turn_ + 1) % kOwners;
  return next;
}

fields::ObservedValues ObservationMemo::lay_out(const fields::LayoutPtr& layout, fields::ObservedNumbers&& numbers) {
  // Moving the owner out leaves its slot empty, ready for the next values given back.
  for (fields::LayoutPtr& owner : owners_)
    if (owner == layout) return fields::ObservedValues(std::move(owner), std::move(numbers));
  return fields::ObservedValues(layout, std::move(numbers));
}

}  // namespace kvq::engine
