#pragma once
// The containers of one observation: the fields the engine asks for, and the
// values observed for them. Both iterate in insertion order, so the same run
// gives the same output; each field appears once.
#include <cstddef>
#include <expected>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvq/decimal/decimal.hpp"
#include "kvq/fields/field_index.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/fields/observed_numbers.hpp"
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

// The fields of one observation in their order, found by their kept hashes. The
// observations of one source at successive blocks mostly report the same fields in
// the same order: they share one layout and keep only their values.
class ObservedLayout {
 public:
  std::size_t size() const noexcept { return fields_.size(); }
  const SimulationField& operator[](std::size_t i) const noexcept { return fields_[i]; }
  std::optional<std::size_t> position(const SimulationField& field) const {
    return index_.find(field, [this](std::size_t i) -> const SimulationField& { return fields_[i]; });
  }
  void reserve(std::size_t n);
  // Adds a field the layout does not hold yet.
  void append(SimulationField field);

 private:
  std::vector<SimulationField> fields_;
  FieldIndex index_;
};

using LayoutPtr = std::shared_ptr<ObservedLayout>;

// Field -> observed value; NaN where a value cannot be represented. The fields are
// a layout that other observations may share; adding a field to a shared layout
// first copies it. Finding and iterating give decimals, made for the values kept as
// doubles when first asked for; `numbers()` reads those as the doubles they are.
class ObservedValues {
 public:
  struct Entry {
    const SimulationField& first;
    const decimal::Decimal& second;
  };

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using reference = Entry;

    Iterator() = default;
    Iterator(const ObservedValues& values, std::size_t i) : values_(&values), i_(i) {}
    Entry operator*() const { return {(*values_->layout_)[i_], values_->numbers_.decimal(i_)}; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++i_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.i_ == b.i_; }

   private:
    const ObservedValues* values_ = nullptr;
    std::size_t i_ = 0;
  };

  ObservedValues() = default;
  // `values[i]` is the value of `(*layout)[i]`.
  ObservedValues(LayoutPtr layout, ObservedNumbers values) : layout_(std::move(layout)), numbers_(std::move(values)) {}

  // An equal field already present gets the new value in its place.
  void insert(SimulationField field, decimal::Decimal value);
  // The same for a value computed as a double.
  void insert_f64(SimulationField field, double value);
  const decimal::Decimal* find(const SimulationField& field) const;
  void reserve(std::size_t n);
  std::size_t size() const noexcept { return numbers_.size(); }
  bool empty() const noexcept { return numbers_.empty(); }
  Iterator begin() const noexcept { return {*this, 0}; }
  Iterator end() const noexcept { return {*this, numbers_.size()}; }

  // The layout (none while empty) and the values by position in it.
  const LayoutPtr& layout() const noexcept { return layout_; }
  // The values in the form they were observed in.
  const ObservedNumbers& numbers() const noexcept { return numbers_; }
  // The values taken out, leaving this empty, and the layout's owner moved into
  // `owner`, whose own goes: moving an owner on does not count the layout's owners.
  ObservedNumbers take_numbers(LayoutPtr& owner) && {
    owner = std::move(layout_);
    return std::move(numbers_);
  }

 private:
  template <class Set>
  void put(SimulationField field, const Set& set);
  ObservedLayout& own_layout();

  LayoutPtr layout_;
  ObservedNumbers numbers_;
};

// Builds one source's observation over the layout of its previous one: while the
// fields come in the order they came last time, only their values are written;
// from the first that differs on, a layout of its own is made and kept for the next.
class ObservedValuesBuilder {
 public:
  // `kept`: the layout of the source's previous observation of the same kind (none
  // at first); the one this observation has when done takes its place.
  ObservedValuesBuilder(LayoutPtr& kept, std::size_t expected);

  // An equal field already present gets the new value in its place.
  void insert(const SimulationField& field, decimal::Decimal value);
  // The same for a value computed as a double.
  void insert_f64(const SimulationField& field, double value);
  ObservedValues finish() &&;

 private:
  // The position `field` takes (`values_.size()` for a new one), its layout
  // extended as needed.
  std::size_t place(const SimulationField& field);
  void depart(std::size_t matched);

  LayoutPtr& kept_;
  LayoutPtr fresh_;  // made at the first field that departs from `kept_`
  ObservedNumbers values_;
};

// Canonical field text -> value, in the input's order; two fields with the same
// text keep the later value. Fails on a field the registry cannot name.
using NamedValues = std::vector<std::pair<std::string, decimal::Decimal>>;
std::expected<NamedValues, RenderError> named_observables(const ObservedValues& values,
                                                          const SimulatorRegistry& registry);

}  // namespace kvq::fields
