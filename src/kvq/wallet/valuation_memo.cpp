#include "kvq/wallet/valuation_memo.hpp"

#include "kvq/wallet/units.hpp"

namespace kvq::wallet {

using decimal::Decimal;

namespace {

// The kept result when it was made from the very same numbers; made and kept otherwise.
template <class Kept, class Make>
const auto& kept_or_made(Kept& kept, const Decimal& from, const Decimal& by, Make&& make) {
  if (!kept.made || !kept.from.identical(from) || !kept.by.identical(by)) {
    kept.result = make();
    kept.from = from;
    kept.by = by;
    kept.made = true;
  }
  return kept.result;
}

}  // namespace

ValuationMemo::Holding& ValuationMemo::at(std::size_t place) {
  if (place >= holdings_.size()) holdings_.resize(place + 1);
  return holdings_[place];
}

const Decimal& ValuationMemo::whole(std::size_t place, const Decimal& amount, std::uint8_t decimals) {
  return kept_or_made(at(place).whole, amount, Decimal(decimals), [&] { return whole_units(amount, decimals); });
}

const Decimal& ValuationMemo::value(std::size_t place, const Decimal& units, const Decimal& price) {
  return kept_or_made(at(place).value, units, price, [&] { return units * price; });
}

double ValuationMemo::in_units(std::size_t place, const Decimal& amount, std::uint8_t decimals) {
  return kept_or_made(at(place).in_units, amount, Decimal(decimals), [&] { return amount.to_f64_scaled(decimals); });
}

}  // namespace kvq::wallet
