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

void ObservedValues::insert(SimulationField field, decimal::Decimal value) {
  if (const auto at = position(field)) {
    entries_[*at].second = value;
    return;
  }
  index_.insert(field.hash(), entries_.size());
  entries_.emplace_back(std::move(field), value);
}

const decimal::Decimal* ObservedValues::find(const SimulationField& field) const {
  const auto at = position(field);
  return at ? &entries_[*at].second : nullptr;
}

void ObservedValues::reserve(std::size_t n) {
  entries_.reserve(n);
  index_.reserve(n);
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
