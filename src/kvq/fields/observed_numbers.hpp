#pragma once
// The values of one observation, by position. A value its source computed as a
// double is kept as that double: its decimal (the double's shortest digits,
// `Decimal::from_f64`) is made only when someone asks for it, and the double it is
// read out as is the one that decimal reads back as, so the two forms never tell
// apart from a value that came as that decimal.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kvq/decimal/decimal.hpp"

namespace kvq::fields {

// `Decimal::from_f64(value).to_f64()`, without making the decimal where its digits
// are the double's own.
inline double read_back_through_decimal(double value) noexcept {
  // Between these bounds a double's shortest digits (at most 17) fit the decimal's
  // 96-bit mantissa and 28 fraction digits unrounded, and read back as the double.
  // A zero reads back without its sign; the extremes, infinities and NaN go through
  // the decimal.
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-10 && magnitude < 1e27) return value;
  if (value == 0.0) return 0.0;
  return decimal::Decimal::from_f64(value).to_f64();
}

class ObservedNumbers {
 public:
  ObservedNumbers() = default;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  std::size_t capacity() const noexcept { return entries_.capacity(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  // No values, the room kept.
  void clear() noexcept { entries_.clear(); }

  void push_back(const decimal::Decimal& value) { entries_.push_back({value}); }
  void push_back_f64(double value) { entries_.push_back({{}, value, Form::Double}); }
  // Entry `i` of `other` on the end, in its form.
  void push_back_from(const ObservedNumbers& other, std::size_t i) { entries_.push_back(other.entries_[i]); }
  // Entries `first` up to `last` of `other` (not this) on the end, in their forms.
  void append_from(const ObservedNumbers& other, std::size_t first, std::size_t last) {
    const auto from = other.entries_.begin();
    entries_.insert(entries_.end(), from + static_cast<std::ptrdiff_t>(first),
                    from + static_cast<std::ptrdiff_t>(last));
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

 private:
  enum class Form : std::uint8_t { Decimal, Double, DoubleMade };
  struct Entry {
    decimal::Decimal decimal;  // a double's once made
    double f64 = 0.0;          // a double's value; unused for a decimal's
    Form form = Form::Decimal;
  };

  // Not part of the value: the decimals of doubles are made when first asked for.
  mutable std::vector<Entry> entries_;
};

}  // namespace kvq::fields
