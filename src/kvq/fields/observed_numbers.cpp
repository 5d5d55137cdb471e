/*
 * Turns entries pushed as doubles into decimals on demand, and copies or enlarges the raw storage,
 * where slots past `size_` hold no value to read.
 */
#include "kvq/fields/observed_numbers.hpp"

#include <cstddef>
#include <memory>
#include <new>

namespace kvq::fields {

const decimal::Decimal& ObservedNumbers::decimal(std::size_t i) const {
  Entry& entry = entries_[i];
  // This const call writes to the entry, so first calls from several threads need outside locking.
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

void ObservedNumbers::grow(std::size_t capacity) {
  std::unique_ptr<Entry[], Release> grown(static_cast<Entry*>(::operator new(capacity * sizeof(Entry))));
  copy_entries(entries_.get(), size_, grown.get());
  // Frees the old block, ending references that `decimal()` gave out.
  entries_ = std::move(grown);
  capacity_ = capacity;
}

}  // namespace kvq::fields
