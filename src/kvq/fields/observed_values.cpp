/*
 * Keeps an observation as two parallel sequences: a layout that maps a field to a position, and
 * the numbers holding the value at that position. Layouts may be shared, so inserting a new field
 * first makes sure the layout has one owner, while replacing a value leaves the layout alone. The
 * builder compares incoming fields with the previous observation's layout and makes a fresh one
 * only when they differ. Finished observations can then be turned into pairs of text and decimal
 * through the registry.
 */
#include "kvq/fields/observed_values.hpp"

#include <unordered_map>

#include "kvq/fields/simulator_registry.hpp"

namespace kvq::fields {

bool FieldSet::insert(SimulationField field) {
  if (position(field)) return false;
  // The size before the push is the position the field is about to take, so the index goes first.
  index_.insert(field.hash(), fields_.size());
  fields_.push_back(std::move(field));
  return true;
}

void ObservedLayout::reserve(std::size_t n) {
  fields_.reserve(n);
  index_.reserve(n);
}

void ObservedLayout::append(SimulationField field) {
  index_.insert(field.hash(), fields_.size());
  fields_.push_back(std::move(field));
}

ObservedLayout& ObservedValues::own_layout() {
  if (!layout_) {
    layout_ = std::make_shared<ObservedLayout>();
  } else if (layout_.use_count() > 1) {
    // Fields are copied in order, so positions still match `numbers_`. The room comes from
    // `numbers_` because `reserve` leaves a shared layout untouched and enlarges the numbers
    // alone.
    auto copy = std::make_shared<ObservedLayout>();
    copy->reserve(numbers_.capacity());
    for (std::size_t i = 0; i < layout_->size(); ++i) copy->append((*layout_)[i]);
    layout_ = std::move(copy);
  }
  return *layout_;
}

// `set(position)` writes the value of `field` at its position, appended if new.
template <class Set>
void ObservedValues::put(SimulationField field, const Set& set) {
  if (layout_) {
    if (const auto at = layout_->position(field)) {
      set(*at);
      return;
    }
  }
  // The layout grows first, then `set` receives the old number count, which is the new field's
  // position, and takes its push branch.
  own_layout().append(std::move(field));
  set(numbers_.size());
}

void ObservedValues::insert(SimulationField field, decimal::Decimal value) {
  put(std::move(field), [&](std::size_t at) {
    if (at < numbers_.size())
      numbers_.set(at, value);
    else
      numbers_.push_back(value);
  });
}

void ObservedValues::insert_f64(SimulationField field, double value) {
  put(std::move(field), [&](std::size_t at) {
    if (at < numbers_.size())
      numbers_.set_f64(at, value);
    else
      numbers_.push_back_f64(value);
  });
}

const decimal::Decimal* ObservedValues::find(const SimulationField& field) const {
  if (!layout_) return nullptr;
  const auto at = layout_->position(field);
  // The pointer leads into `numbers_`, so an insert that makes it grow invalidates it.
  return at ? &numbers_.decimal(*at) : nullptr;
}

void ObservedValues::reserve(std::size_t n) {
  numbers_.reserve(n);
  if (!layout_ || layout_.use_count() == 1) own_layout().reserve(n);
}

ObservedValuesBuilder::ObservedValuesBuilder(LayoutPtr& kept, std::size_t expected) : kept_(kept) {
  values_.reserve(expected);
}

void ObservedValuesBuilder::depart(std::size_t matched) {
  fresh_ = std::make_shared<ObservedLayout>();
  fresh_->reserve(values_.capacity());
  for (std::size_t i = 0; i < matched; ++i) fresh_->append((*kept_)[i]);
}

std::size_t ObservedValuesBuilder::place(const SimulationField& field) {
  const std::size_t next = values_.size();
  // With A, B, C kept and A, B, D arriving, A and B match at 0 and 1; D differs at 2, so A and B
  // are copied and D is appended there.
  if (!fresh_) {
    // The kept layout holds each field once, so a field matching it at its place
    // cannot have come earlier.
    if (kept_ && next < kept_->size() && (*kept_)[next] == field) return next;
    depart(next);
  }
  if (const auto at = fresh_->position(field)) return *at;
  fresh_->append(field);
  return next;
}

void ObservedValuesBuilder::insert(const SimulationField& field, decimal::Decimal value) {
  const std::size_t at = place(field);
  if (at < values_.size())
    values_.set(at, value);
  else
    values_.push_back(value);
}

void ObservedValuesBuilder::insert_f64(const SimulationField& field, double value) {
  const std::size_t at = place(field);
  if (at < values_.size())
    values_.set_f64(at, value);
  else
    values_.push_back_f64(value);
}

ObservedValues ObservedValuesBuilder::finish() && {
  if (!fresh_) {
    // A match of the first fields alone is not enough: two values under a kept layout of three
    // would leave a field without a value, so a layout of two is made below.
    if (kept_ && kept_->size() == values_.size()) return ObservedValues(kept_, std::move(values_));
    // An empty observation leaves `kept_` as it was, ready for the next one.
    if (values_.empty()) return {};
    depart(values_.size());
  }
  kept_ = fresh_;
  return ObservedValues(std::move(fresh_), std::move(values_));
}

std::expected<NamedValues, RenderError> named_observables(const ObservedValues& values,
                                                          const SimulatorRegistry& registry) {
  NamedValues out;
  out.reserve(values.size());
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(values.size());
  for (const auto& [field, value] : values) {
    auto name = registry.field_name(field);
    if (!name) return std::unexpected(std::move(name.error()));
    // A repeated text keeps the place of its first field and takes the later value.
    if (auto it = index.find(*name); it != index.end()) {
      out[it->second].second = value;
    } else {
      index.emplace(*name, out.size());
      out.emplace_back(std::move(*name), value);
    }
  }
  return out;
}

}  // namespace kvq::fields
