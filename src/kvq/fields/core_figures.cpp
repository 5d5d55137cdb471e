#include "kvq/fields/core_figures.hpp"

namespace kvq::fields {

using decimal::Decimal;

NumeraireSpots::NumeraireSpots(const SpotPrices& spots, const sim::ClockReading& clock, Known& known)
    : spots_(spots), clock_(clock), known_(known) {
  known_.clear();
}

std::optional<Decimal> NumeraireSpots::spot_price(const core::TokenSymbol& token, std::size_t /*place*/) const {
  for (const auto& [known, price] : known_)
    if (known == token) return price;
  auto spot = spots_.spot(token, spots_.numeraire(), clock_);
  return known_.emplace_back(token, spot ? std::optional(Decimal::from_f64(*spot)) : std::nullopt).second;
}

sim::Result<Decimal> net_position(const wallet::Wallet* wallet, const wallet::SpotPriceLookup& spots) {
  if (wallet == nullptr) return Decimal();
  auto value = wallet->holdings_value(Decimal(), spots);
  if (!value) return std::unexpected(sim::ErrorReport::msg(std::move(value.error())));
  return *value;
}

}  // namespace kvq::fields
