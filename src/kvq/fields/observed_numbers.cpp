#include "kvq/fields/observed_numbers.hpp"

namespace kvq::fields {

const decimal::Decimal& ObservedNumbers::decimal(std::size_t i) const {
  Entry& entry = entries_[i];
  if (entry.form == Form::Double) {
    entry.decimal = decimal::Decimal::from_f64(entry.f64);
    entry.form = Form::DoubleMade;
  }
  return entry.decimal;
}

}  // namespace kvq::fields
