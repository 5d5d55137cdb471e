#pragma once
// What an observation of the core fields reads, and the figures computed from it
// that both ways of observing share: the chosen fields, one by one, and the default
// set, by its plan.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/core/token_symbol.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/fields/spot_prices.hpp"
#include "kvq/fields/whitelist.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::fields {

// The agents' wallets as the engine keeps them: by the agent's address, found from
// its name. None when the agent has no address or no wallet. `hint`: the agent's
// position in the registry, where the wallets most likely keep it too.
class AgentWallets {
 public:
  virtual ~AgentWallets() = default;
  virtual const wallet::Wallet* wallet_of(std::string_view agent, std::size_t hint) const = 0;
};

// The spot of `token` in the numeraire at `clock`, as a decimal; none when the oracle
// has none. `route`: kept by a caller that prices the token at every observation.
std::optional<decimal::Decimal> numeraire_spot(const SpotPrices& spots, const core::TokenSymbol& token,
                                               const sim::ClockReading& clock, SpotRoute& route);

// The wallets' valuations ask for spots in the numeraire; a failed lookup is a
// token they leave out. Each token's spot is looked up and made a decimal once an
// observation, however many wallets hold it.
class NumeraireSpots final : public wallet::SpotPriceLookup {
 public:
  using Known = std::vector<std::pair<core::TokenSymbol, std::optional<decimal::Decimal>>>;

  // `known`: where the spots looked up are kept for this observation (emptied here),
  // so that its room is reused from one observation to the next.
  NumeraireSpots(const SpotPrices& spots, const sim::ClockReading& clock, Known& known);
  std::optional<decimal::Decimal> spot_price(const core::TokenSymbol& token, std::size_t place) const override;

 private:
  const SpotPrices& spots_;
  const sim::ClockReading& clock_;
  Known& known_;
};

// What one observation reads: the whitelists of the common and the any-protocol
// agent parser (positions held by fields are turned back into symbols with them),
// the oracle at the observed block, the wallets, and the spots in the numeraire the
// wallets are valued at.
struct CoreObservationInputs {
  const Whitelist& common;
  const Whitelist& agent;
  const SpotPrices& spots;
  const sim::ClockReading& clock;
  const AgentWallets& wallets;
  const wallet::SpotPriceLookup& numeraire_spots;
};

// An agent's net position in the numeraire: 0 without a wallet; the wallet's error
// for a priced token without metadata. `memo`: kept by a caller that values the wallet
// at every observation.
sim::Result<decimal::Decimal> net_position(const wallet::Wallet* wallet, const wallet::SpotPriceLookup& spots,
                                           wallet::ValuationMemo* memo = nullptr);

}  // namespace kvq::fields
