#pragma once
// The agents' observation of the core fields at one block: market spots
// (common.market_spot), each agent's holdings of whitelisted tokens
// (agent.all.wallet_holdings) and net position in the numeraire
// (agent.all.net_position). The other per-agent figures (total_holding, pnl,
// total_fees) and every other family get no entry here.
//
// A net position leaves out, on purpose, every holding the oracle cannot price:
// a token without a spot adds nothing (not even its missing-metadata error),
// while a priced token without metadata fails the observation. Values that
// cannot be represented (a NaN or infinite spot, an overflow, an absent amount)
// are absent values (NaN), not errors; an absent term makes the whole net
// position absent.
#include <vector>

#include "kvq/fields/core_figures.hpp"
#include "kvq/fields/core_parsers.hpp"
#include "kvq/fields/default_field_set.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/fields/spot_prices.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/observable.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::fields {

// What one source's observations keep from one to the next: the parsers found in the
// registry, the default set's plan, the layout of the last observation of chosen fields
// and the routes to their spots (by place in the selection), and room for the spots in
// the numeraire.
class CoreFieldMemo {
 public:
  CoreParsers& parsers() noexcept { return parsers_; }
  DefaultFieldSet& default_set() noexcept { return default_set_; }
  LayoutPtr& chosen_layout() noexcept { return chosen_; }
  std::vector<SpotRoute>& chosen_routes() noexcept { return chosen_routes_; }
  NumeraireSpots::Known& numeraire_spots() noexcept { return numeraire_spots_; }

 private:
  CoreParsers parsers_;
  DefaultFieldSet default_set_;
  LayoutPtr chosen_;
  std::vector<SpotRoute> chosen_routes_;
  NumeraireSpots::Known numeraire_spots_;
};

// The selected fields (in the selection's order), or for all of them the default
// set in its order: per agent (registry order) its net position, then its
// holdings (wallet order) of tokens in the agent whitelist; then for every two
// oracle tokens a before b that are in the common whitelist, the market spots
// a/b and b/a. The first error ends the observation; a position outside its
// whitelist (a hand-made document) is an error, never a read past the list.
// `memo`: what is kept between observations; none: each observation starts afresh.
sim::Result<ObservedValues> observe_core_fields(const SimulatorRegistry& registry,
                                                const sim::ObservationSelection& selection,
                                                const sim::ClockReading& clock, const SpotPrices& spots,
                                                const AgentWallets& wallets, CoreFieldMemo* memo = nullptr);

// One field: true when it was answered into `out`; false when it is not a field
// answered here, or a holding of an agent without a wallet. `route`: the way to a
// market spot's source, kept for the next observation of the field.
sim::Result<bool> observe_field(const SimulationField& field, const CoreObservationInputs& in,
                                ObservedValuesBuilder& out, SpotRoute& route);

}  // namespace kvq::fields
