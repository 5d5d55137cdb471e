#pragma once
// What valuing one wallet again and again (at every observation) keeps from one time
// to the next, by holding place: a holding's amount in whole tokens, as a decimal and
// as a double. Each is a function of the amount and the token's decimals alone, so it
// is made again only when the amount is not the very same (digits, scale and sign) or
// the decimals changed; most holdings stay as they were from one block to the next.
// A value at a price is not kept: prices move at every block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kvq/decimal/decimal.hpp"

namespace kvq::wallet {

class ValuationMemo {
 public:
  // `whole_units(amount, decimals)`.
  const decimal::Decimal& whole(std::size_t place, const decimal::Decimal& amount, std::uint8_t decimals) {
    Kept<decimal::Decimal>& kept = at(place).whole;
    return kept.holds(amount, decimals) ? kept.result : make_whole(kept, amount, decimals);
  }
  // `amount.to_f64_scaled(decimals)`.
  double in_units(std::size_t place, const decimal::Decimal& amount, std::uint8_t decimals) {
    Kept<double>& kept = at(place).in_units;
    return kept.holds(amount, decimals) ? kept.result : make_in_units(kept, amount, decimals);
  }

 private:
  template <class Result>
  struct Kept {
    decimal::Decimal amount;
    Result result{};
    std::uint8_t decimals = 0;
    bool made = false;

    bool holds(const decimal::Decimal& of, std::uint8_t with) const noexcept {
      return made && decimals == with && amount.identical(of);
    }
  };
  struct Holding {
    Kept<decimal::Decimal> whole;
    Kept<double> in_units;
  };

  Holding& at(std::size_t place) {
    if (place >= holdings_.size()) [[unlikely]]
      holdings_.resize(place + 1);
    return holdings_[place];
  }
  static const decimal::Decimal& make_whole(Kept<decimal::Decimal>& kept, const decimal::Decimal& amount,
                                            std::uint8_t decimals);
  static double make_in_units(Kept<double>& kept, const decimal::Decimal& amount, std::uint8_t decimals);

  std::vector<Holding> holdings_;
};

}  // namespace kvq::wallet
