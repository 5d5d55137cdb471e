#include "kvq/fields/observed_numbers.hpp"

#include <cmath>
#include <utility>

namespace kvq::fields {

double read_back_through_decimal(double value) noexcept {
  // Between these bounds a double's shortest digits (at most 17) fit the decimal's
  // 96-bit mantissa and 28 fraction digits unrounded, and read back as the double.
  // Zero (whose sign the decimal drops), the extremes, infinities and NaN go through it.
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-10 && magnitude < 1e27) return value;
  return decimal::Decimal::from_f64(value).to_f64();
}

ObservedNumbers::ObservedNumbers(std::vector<decimal::Decimal> decimals)
    : decimals_(std::move(decimals)), forms_(decimals_.size(), Form::Decimal), doubles_(decimals_.size()) {}

void ObservedNumbers::reserve(std::size_t n) {
  decimals_.reserve(n);
  forms_.reserve(n);
  doubles_.reserve(n);
}

void ObservedNumbers::push_back(const decimal::Decimal& value) {
  decimals_.push_back(value);
  forms_.push_back(Form::Decimal);
  doubles_.push_back(0.0);
}

void ObservedNumbers::push_back_f64(double value) {
  decimals_.emplace_back();
  forms_.push_back(Form::Double);
  doubles_.push_back(value);
  ++unmade_;
}

void ObservedNumbers::push_back_from(const ObservedNumbers& other, std::size_t i) {
  const Form form = other.forms_[i];
  decimals_.push_back(other.decimals_[i]);
  forms_.push_back(form);
  doubles_.push_back(other.doubles_[i]);
  if (form == Form::Double) ++unmade_;
}

void ObservedNumbers::set(std::size_t i, const decimal::Decimal& value) {
  if (forms_[i] == Form::Double) --unmade_;
  decimals_[i] = value;
  forms_[i] = Form::Decimal;
}

void ObservedNumbers::set_f64(std::size_t i, double value) {
  if (forms_[i] != Form::Double) ++unmade_;
  forms_[i] = Form::Double;
  doubles_[i] = value;
}

const decimal::Decimal& ObservedNumbers::decimal(std::size_t i) const {
  if (forms_[i] == Form::Double) {
    decimals_[i] = decimal::Decimal::from_f64(doubles_[i]);
    forms_[i] = Form::DoubleMade;
    --unmade_;
  }
  return decimals_[i];
}

double ObservedNumbers::f64(std::size_t i) const {
  return forms_[i] == Form::Decimal ? decimals_[i].to_f64() : read_back_through_decimal(doubles_[i]);
}

const std::vector<decimal::Decimal>& ObservedNumbers::decimals() const {
  for (std::size_t i = 0; unmade_ != 0 && i < forms_.size(); ++i) (void)decimal(i);
  return decimals_;
}

}  // namespace kvq::fields
