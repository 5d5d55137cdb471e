/*
 * Computes the amounts the memo lacks or holds for other inputs, and stores each with the inputs
 * it was made from.
 */
#include "kvq/wallet/valuation_memo.hpp"

#include "kvq/wallet/units.hpp"

namespace kvq::wallet {

using decimal::Decimal;

namespace {

template <class Kept, class Result>
const Result& keep(Kept& kept, const Decimal& amount, std::uint8_t decimals, Result result) {
  // Replaces the whole slot, so inputs and result always match; the returned reference points into
  // it and changes with the next remake.
  kept = Kept{amount, result, decimals, true};
  return kept.result;
}

}  // namespace

const Decimal& ValuationMemo::make_whole(Kept<Decimal>& kept, const Decimal& amount, std::uint8_t decimals) {
  return keep(kept, amount, decimals, whole_units(amount, decimals));
}

double ValuationMemo::make_in_units(Kept<double>& kept, const Decimal& amount, std::uint8_t decimals) {
  return keep(kept, amount, decimals, amount.to_f64_scaled(decimals));
}

}  // namespace kvq::wallet
