#include "kvq/fields/observed_numbers.hpp"

#include <algorithm>
#include <cstddef>

namespace kvq::fields {

const decimal::Decimal& ObservedNumbers::decimal(std::size_t i) const {
  Entry& entry = entries_[i];
  if (entry.form == Form::Double) {
    entry.decimal = decimal::Decimal::from_f64(entry.f64);
    entry.form = Form::DoubleMade;
  }
  return entry.decimal;
}

void ObservedNumbers::append_from(const ObservedNumbers& other, std::size_t first, std::size_t last) {
  if (size_ + (last - first) > entries_.size()) grow(size_ + (last - first));
  const auto from = other.entries_.begin();
  std::copy(from + static_cast<std::ptrdiff_t>(first), from + static_cast<std::ptrdiff_t>(last),
            entries_.begin() + static_cast<std::ptrdiff_t>(size_));
  size_ += last - first;
}

void ObservedNumbers::grow(std::size_t n) { entries_.resize(std::max(n, 2 * entries_.size())); }

}  // namespace kvq::fields
