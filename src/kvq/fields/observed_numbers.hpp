#pragma once
// The values of one observation, by position. A value its source computed as a
// double is kept as that double: its decimal (the double's shortest digits,
// `Decimal::from_f64`) is made only when someone asks for it, and the double it is
// read out as is the one that decimal reads back as, so the two forms never tell
// apart from a value that came as that decimal.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "kvq/decimal/decimal.hpp"

namespace kvq::fields {

// `Decimal::from_f64(value).to_f64()`, without making the decimal where its digits
// are the double's own.
inline double read_back_through_decimal(double value) noexcept {
  // Between these bounds a double's shortest digits (at most 17) fit the decimal's
  // 96-bit mantissa and 28 fraction digits unrounded, and read back as the double.
  // A zero reads back without its sign; the extremes, infinities and NaN go through
  // the decimal.
  // Magnitudes order as their bits do, so the range is one unsigned comparison, and
  // adding a zero drops a zero's sign and leaves every other value as it is. A zero
  // is compared as the low end, its mask made without a branch: zeros and values in
  // range mix in any order, and a branch telling them apart would often be
  // mispredicted. Only a zero's magnitude less one has its top bit set.
  constexpr std::uint64_t kLow = std::bit_cast<std::uint64_t>(1e-10);
  constexpr std::uint64_t kSpan = std::bit_cast<std::uint64_t>(1e27) - kLow;
  const std::uint64_t magnitude = std::bit_cast<std::uint64_t>(value) & ~(std::uint64_t{1} << 63);
  const std::uint64_t zero_mask = std::uint64_t{0} - ((magnitude - 1) >> 63);
  if ((magnitude | (zero_mask & kLow)) - kLow < kSpan) [[likely]]
    return value + 0.0;
  return decimal::Decimal::from_f64(value).to_f64();
}

class ObservedNumbers {
 public:
  ObservedNumbers() = default;
  ObservedNumbers(const ObservedNumbers& other);
  ObservedNumbers& operator=(const ObservedNumbers& other);
  ObservedNumbers(ObservedNumbers&& other) noexcept
      : entries_(std::move(other.entries_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ObservedNumbers& operator=(ObservedNumbers&& other) noexcept {
    entries_ = std::move(other.entries_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n);
  }
  // No values, the room kept.
  void clear() noexcept { size_ = 0; }

  void push_back(const decimal::Decimal& value) { push({value}); }
  void push_back_f64(double value) { push({{}, value, Form::Double}); }
  // Entry `i` of `other` on the end, in its form.
  void push_back_from(const ObservedNumbers& other, std::size_t i) { push(other.entries_[i]); }
  // Entries `first` up to `last` of `other` (not this) on the end, in their forms.
  void append_from(const ObservedNumbers& other, std::size_t first, std::size_t last) {
    const std::size_t count = last - first;
    if (size_ + count > capacity_) [[unlikely]]
      grow(std::max(size_ + count, 2 * capacity_));
    copy_entries(other.entries_.get() + first, count, entries_.get() + size_);
    size_ += count;
  }
  void set(std::size_t i, const decimal::Decimal& value) { entries_[i] = {value}; }
  // Entry `j` of `other` at `i`, in its form.
  void set_from(std::size_t i, const ObservedNumbers& other, std::size_t j) { entries_[i] = other.entries_[j]; }
  void set_f64(std::size_t i, double value) { entries_[i] = {{}, value, Form::Double}; }

  // The value at `i` as a decimal, made the first time for a double.
  const decimal::Decimal& decimal(std::size_t i) const;
  // Whether zero (of scale 0) plus the value at `i` gives that value back, scale
  // and all: any value but a decimal's NaN or negative zero (the sum drops the sign).
  // A double's decimal is never either: its NaN is the one the sum makes.
  bool sums_to_itself(std::size_t i) const {
    const Entry& entry = entries_[i];
    if (entry.form != Form::Decimal) return true;
    return !entry.decimal.is_nan() && !(entry.decimal.is_zero() && entry.decimal.is_negative());
  }
  // The value at `i` as a double: a decimal's nearest, a double's read back.
  double f64(std::size_t i) const {
    const Entry& entry = entries_[i];
    return entry.form == Form::Decimal ? entry.decimal.to_f64() : read_back_through_decimal(entry.f64);
  }
  // Whether the value at `i` came as a decimal (not as a double).
  bool came_as_decimal(std::size_t i) const { return entries_[i].form == Form::Decimal; }
  // Every value in order: `take_decimal(i, decimal)` for one that came as a decimal,
  // `take_double(i, f64(i))` for one that came as a double.
  template <class TakeDouble, class TakeDecimal>
  void each_value(TakeDouble take_double, TakeDecimal take_decimal) const {
    const Entry* const entries = entries_.get();
    const std::size_t size = size_;
    for (std::size_t i = 0; i < size; ++i) {
      const Entry& entry = entries[i];
      if (entry.form == Form::Decimal)
        take_decimal(i, entry.decimal);
      else
        take_double(i, read_back_through_decimal(entry.f64));
    }
  }

 private:
  enum class Form : std::uint8_t { Decimal, Double, DoubleMade };
  struct Entry {
    decimal::Decimal decimal;  // a double's once made
    double f64 = 0.0;          // a double's value; unused for a decimal's
    Form form = Form::Decimal;
  };
  // Copied bytewise and never destroyed one by one.
  static_assert(std::is_trivially_copyable_v<Entry> && std::is_trivially_destructible_v<Entry>);

  struct Release {
    void operator()(Entry* entries) const noexcept { ::operator delete(entries); }
  };

  // Appending is a store where there is room, as a reserved observation always has,
  // so it is kept inline, even in long writers; only growing is not. The entry comes
  // by value: it may be one of these, which growing frees.
  [[gnu::always_inline]] void push(Entry entry) {
    if (size_ == capacity_) [[unlikely]]
      grow(std::max<std::size_t>(2 * capacity_, 1));
    std::construct_at(entries_.get() + size_, entry);
    ++size_;
  }
  // `count` entries into the room at `to`: their bytes are the entries.
  static void copy_entries(const Entry* from, std::size_t count, Entry* to) noexcept {
    if (count > 0) std::memcpy(to, from, count * sizeof(Entry));
  }
  // Room for `capacity` entries, more than now. The room is left unwritten: entries
  // are made as they are appended.
  void grow(std::size_t capacity);

  // The first `size_` of `capacity_`. Not part of the value: the decimals of doubles
  // are made when first asked for.
  std::unique_ptr<Entry[], Release> entries_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kvq::fields
