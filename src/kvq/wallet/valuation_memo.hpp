#pragma once
// What valuing one wallet again and again (at every observation) keeps from one time
// to the next, by holding place: a holding's amount in whole tokens, as a decimal and
// as a double, and its value at a price. Each is a function of the numbers it is made
// from alone, so it is made again only when one of them is not the very same (digits,
// scale and sign) as last time; most holdings stay as they were from one block to the
// next.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kvq/decimal/decimal.hpp"

namespace kvq::wallet {

class ValuationMemo {
 public:
  // `whole_units(amount, decimals)`.
  const decimal::Decimal& whole(std::size_t place, const decimal::Decimal& amount, std::uint8_t decimals);
  // `units * price`.
  const decimal::Decimal& value(std::size_t place, const decimal::Decimal& units, const decimal::Decimal& price);
  // `amount.to_f64_scaled(decimals)`.
  double in_units(std::size_t place, const decimal::Decimal& amount, std::uint8_t decimals);

 private:
  template <class Result>
  struct Kept {
    decimal::Decimal from;
    decimal::Decimal by;  // the price, or the decimals as an integer
    Result result{};
    bool made = false;
  };
  struct Holding {
    Kept<decimal::Decimal> whole;
    Kept<decimal::Decimal> value;
    Kept<double> in_units;
  };

  Holding& at(std::size_t place);

  std::vector<Holding> holdings_;
};

}  // namespace kvq::wallet
