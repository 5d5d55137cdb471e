#include "kvq/fields/observed_numbers.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace kvq::fields {

void ObservedNumbers::copy_entries(const Entry* from, std::size_t count, Entry* to) noexcept {
  if (count > 0) std::memcpy(to, from, count * sizeof(Entry));
}

const decimal::Decimal& ObservedNumbers::decimal(std::size_t i) const {
  Entry& entry = entries_[i];
  if (entry.form == Form::Double) {
    entry.decimal = decimal::Decimal::from_f64(entry.f64);
    entry.form = Form::DoubleMade;
  }
  return entry.decimal;
}

ObservedNumbers::ObservedNumbers(const ObservedNumbers& other) {
  reserve(other.size_);
  copy_entries(other.entries_.get(), other.size_, entries_.get());
  size_ = other.size_;
}

ObservedNumbers& ObservedNumbers::operator=(const ObservedNumbers& other) {
  if (this != &other) *this = ObservedNumbers(other);
  return *this;
}

ObservedNumbers& ObservedNumbers::operator=(ObservedNumbers&& other) noexcept {
  entries_ = std::move(other.entries_);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  return *this;
}

void ObservedNumbers::append_from(const ObservedNumbers& other, std::size_t first, std::size_t last) {
  const std::size_t count = last - first;
  if (size_ + count > capacity_) grow(std::max(size_ + count, 2 * capacity_));
  copy_entries(other.entries_.get() + first, count, entries_.get() + size_);
  size_ += count;
}

void ObservedNumbers::grow(std::size_t capacity) {
  std::unique_ptr<Entry[], Release> grown(static_cast<Entry*>(::operator new(capacity * sizeof(Entry))));
  copy_entries(entries_.get(), size_, grown.get());
  entries_ = std::move(grown);
  capacity_ = capacity;
}

}  // namespace kvq::fields
