#include "kvq/fields/observed_values.hpp"

#include <unordered_map>

#include "kvq/fields/simulator_registry.hpp"

namespace kvq::fields {

bool FieldSet::insert(SimulationField field) {
  if (position(field)) return false;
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

ObservedValues::ObservedValues(LayoutPtr layout, std::vector<decimal::Decimal> values)
    : layout_(std::move(layout)), values_(std::move(values)) {}

ObservedLayout& ObservedValues::own_layout() {
  if (!layout_) {
    layout_ = std::make_shared<ObservedLayout>();
  } else if (layout_.use_count() > 1) {
    auto copy = std::make_shared<ObservedLayout>();
    copy->reserve(values_.capacity());
    for (std::size_t i = 0; i < layout_->size(); ++i) copy->append((*layout_)[i]);
    layout_ = std::move(copy);
  }
  return *layout_;
}

void ObservedValues::insert(SimulationField field, decimal::Decimal value) {
  if (layout_) {
    if (const auto at = layout_->position(field)) {
      values_[*at] = value;
      return;
    }
  }
  own_layout().append(std::move(field));
  values_.push_back(value);
}

const decimal::Decimal* ObservedValues::find(const SimulationField& field) const {
  if (!layout_) return nullptr;
  const auto at = layout_->position(field);
  return at ? &values_[*at] : nullptr;
}

void ObservedValues::reserve(std::size_t n) {
  values_.reserve(n);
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

void ObservedValuesBuilder::insert(const SimulationField& field, decimal::Decimal value) {
  const std::size_t next = values_.size();
  if (!fresh_) {
    // The kept layout holds each field once, so a field matching it at its place
    // cannot have come earlier.
    if (kept_ && next < kept_->size() && (*kept_)[next] == field) {
      values_.push_back(value);
      return;
    }
    depart(next);
  }
  if (const auto at = fresh_->position(field)) {
    values_[*at] = value;
    return;
  }
  fresh_->append(field);
  values_.push_back(value);
}

ObservedValues ObservedValuesBuilder::finish() && {
  if (!fresh_) {
    if (kept_ && kept_->size() == values_.size()) return ObservedValues(kept_, std::move(values_));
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
