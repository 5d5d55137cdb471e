#pragma once
// The values of one observation, by position. A value its source computed as a
// double is kept as that double: its decimal (the double's shortest digits,
// `Decimal::from_f64`) is made only when someone asks for it, and the double it is
// read out as is the one that decimal reads back as, so the two forms never tell
// apart from a value that came as that decimal.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kvq/decimal/decimal.hpp"

namespace kvq::fields {

// `Decimal::from_f64(value).to_f64()`, without making the decimal where its digits
// are the double's own.
double read_back_through_decimal(double value) noexcept;

class ObservedNumbers {
 public:
  ObservedNumbers() = default;
  explicit ObservedNumbers(std::vector<decimal::Decimal> decimals);

  std::size_t size() const noexcept { return forms_.size(); }
  bool empty() const noexcept { return forms_.empty(); }
  std::size_t capacity() const noexcept { return forms_.capacity(); }
  void reserve(std::size_t n);

  void push_back(const decimal::Decimal& value);
  void push_back_f64(double value);
  // Entry `i` of `other` on the end, in its form.
  void push_back_from(const ObservedNumbers& other, std::size_t i);
  void set(std::size_t i, const decimal::Decimal& value);
  void set_f64(std::size_t i, double value);

  // The value at `i` as a decimal, made the first time for a double.
  const decimal::Decimal& decimal(std::size_t i) const;
  // The value at `i` as a double: a decimal's nearest, a double's read back.
  double f64(std::size_t i) const;
  // Every value as a decimal.
  const std::vector<decimal::Decimal>& decimals() const;

 private:
  enum class Form : std::uint8_t { Decimal, Double, DoubleMade };

  // Not part of the value: the decimals of doubles, made when first asked for.
  mutable std::vector<decimal::Decimal> decimals_;
  mutable std::vector<Form> forms_;
  std::vector<double> doubles_;  // a double entry's value; unused for a decimal's
  mutable std::size_t unmade_ = 0;  // double entries whose decimal is not made yet
};

}  // namespace kvq::fields
