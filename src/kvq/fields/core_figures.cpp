/*
 * Prices tokens in the numeraire and values wallets at those prices. `NumeraireSpots` calls
 * `numeraire_spot` on the first request for a token and answers repeats from a list its caller
 * owns. `net_position` passes such a lookup to the wallet and turns the wallet's failure into an
 * error report.
 */
#include "kvq/fields/core_figures.hpp"

namespace kvq::fields {

using decimal::Decimal;

std::optional<Decimal> numeraire_spot(const SpotPrices& spots, const core::TokenSymbol& token,
                                      const sim::ClockReading& clock, SpotRoute& route) {
  const sim::Result<double> spot = spots.routed_spot(token, spots.numeraire(), clock, route);
  return spot ? std::optional(Decimal::from_f64(*spot)) : std::nullopt;
}

NumeraireSpots::NumeraireSpots(const SpotPrices& spots, const sim::ClockReading& clock, Known& known)
    : spots_(spots), clock_(clock), known_(known) {
  known_.clear();
}

std::optional<Decimal> NumeraireSpots::spot_price(const core::TokenSymbol& token, std::size_t /*place*/) const {
  // A token without a spot is kept as well, with an empty price, so a failed lookup is not
  // repeated for the next wallet holding it.
  for (const auto& [known, price] : known_)
    if (known == token) return price;
  SpotRoute once;
  return known_.emplace_back(token, numeraire_spot(spots_, token, clock_, once)).second;
}

sim::Result<Decimal> net_position(const wallet::Wallet* wallet, const wallet::SpotPriceLookup& spots,
                                  wallet::ValuationMemo* memo) {
  if (wallet == nullptr) return Decimal();
  auto value = wallet->holdings_value(Decimal(), spots, memo);
  if (!value) return std::unexpected(sim::ErrorReport::msg(std::move(value.error())));
  return *value;
}

}  // namespace kvq::fields
