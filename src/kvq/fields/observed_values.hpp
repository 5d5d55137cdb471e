#pragma once
// The containers of one observation: the fields the engine asks for, and the
// values observed for them. Both iterate in insertion order, so the same run
// gives the same output; each field appears once.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvq/decimal/decimal.hpp"
#include "kvq/fields/field_index.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/fields/simulation_field.hpp"

namespace kvq::fields {

class SimulatorRegistry;

class FieldSet {
 public:
  // False when an equal field is already present.
  bool insert(SimulationField field);
  bool contains(const SimulationField& field) const { return position(field).has_value(); }
  std::size_t size() const noexcept { return fields_.size(); }
  bool empty() const noexcept { return fields_.empty(); }
  auto begin() const noexcept { return fields_.begin(); }
  auto end() const noexcept { return fields_.end(); }

 private:
  std::optional<std::size_t> position(const SimulationField& field) const {
    return index_.find(field, [this](std::size_t i) -> const SimulationField& { return fields_[i]; });
  }

  std::vector<SimulationField> fields_;
  FieldIndex index_;
};

// Field -> observed value; NaN where a value cannot be represented.
class ObservedValues {
 public:
  using Entry = std::pair<SimulationField, decimal::Decimal>;

  // An equal field already present gets the new value in its place.
  void insert(SimulationField field, decimal::Decimal value);
  const decimal::Decimal* find(const SimulationField& field) const;
  void reserve(std::size_t n);
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }
  // The entries moved out, in their order, for a merge that keeps the fields rather
  // than copying them.
  std::vector<Entry> take_entries() && {
    index_ = {};
    return std::move(entries_);
  }

 private:
  std::optional<std::size_t> position(const SimulationField& field) const {
    return index_.find(field, [this](std::size_t i) -> const SimulationField& { return entries_[i].first; });
  }

  std::vector<Entry> entries_;
  FieldIndex index_;
};

// Canonical field text -> value, in the input's order; two fields with the same
// text keep the later value. Fails on a field the registry cannot name.
using NamedValues = std::vector<std::pair<std::string, decimal::Decimal>>;
std::expected<NamedValues, RenderError> named_observables(const ObservedValues& values,
                                                          const SimulatorRegistry& registry);

}  // namespace kvq::fields
