#pragma once
// A series' values as doubles, read in place from the column that keeps them: kept
// doubles as they are, kept decimals each made the double nearest to it as it is
// read, so a reader pays only for the values it reads.
#include <cstddef>
#include <iterator>
#include <utility>

#include "kvq/decimal/decimal.hpp"
#include "kvq/engine/series/column_stretch.hpp"

namespace kvq::engine {

class SeriesValues {
 public:
  class Iterator {
   public:
    using value_type = double;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(const SeriesValues* values, std::size_t at) : values_(values), at_(at) {}
    double operator*() const { return (*values_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const SeriesValues* values_ = nullptr;
    std::size_t at_ = 0;
  };

  SeriesValues() = default;
  explicit SeriesValues(ColumnStretch<double> doubles) : doubles_(std::move(doubles)) {}
  explicit SeriesValues(ColumnStretch<decimal::Decimal> decimals) : decimals_(std::move(decimals)), decimal_(true) {}

  std::size_t size() const noexcept { return decimal_ ? decimals_.size() : doubles_.size(); }
  bool empty() const noexcept { return size() == 0; }
  double operator[](std::size_t i) const { return decimal_ ? decimals_[i].to_f64() : doubles_[i]; }
  double back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  ColumnStretch<double> doubles_;
  ColumnStretch<decimal::Decimal> decimals_;
  bool decimal_ = false;  // which of the two holds the values
};

static_assert(std::input_iterator<SeriesValues::Iterator>);

}  // namespace kvq::engine
