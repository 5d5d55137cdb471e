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
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/fields/observed_values.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/fields/spot_prices.hpp"
#include "kvq/fields/whitelist.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/observable.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::fields {

// The agents' wallets as the engine keeps them: by the agent's address, found
// from its name. None when the agent has no address or no wallet.
class AgentWallets {
 public:
  virtual ~AgentWallets() = default;
  virtual const wallet::Wallet* wallet_of(std::string_view agent) const = 0;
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

// The default set's fields kept from one observation to the next: making a field
// allocates and hashes it. They are kept by agent name (at its registry position),
// token position and spot pair, so a memo used with another registry only misses.
class CoreFieldMemo {
 public:
  // `position`: the agent's position in the registry.
  const SimulationField& net_position(std::size_t position, const core::ArcStr& agent);
  const SimulationField& holding(std::size_t position, const core::ArcStr& agent, WhitelistIndex token);
  const SimulationField& market_spot(TokenIdPair pair);
  // The layout of the last observation of everything, or of chosen fields.
  LayoutPtr& layout(bool everything) noexcept { return everything ? all_ : chosen_; }

 private:
  struct AgentFields {
    core::ArcStr agent;
    std::optional<SimulationField> net_position;
    std::vector<std::optional<SimulationField>> holdings;  // by token position
  };

  AgentFields& agent_at(std::size_t position, const core::ArcStr& agent);

  std::vector<AgentFields> agents_;
  std::vector<std::pair<TokenIdPair, SimulationField>> spots_;
  LayoutPtr all_;
  LayoutPtr chosen_;
};

// The selected fields (in the selection's order), or for all of them the default
// set in its order: per agent (registry order) its net position, then its
// holdings (wallet order) of tokens in the agent whitelist; then for every two
// oracle tokens a before b that are in the common whitelist, the market spots
// a/b and b/a. The first error ends the observation; a position outside its
// whitelist (a hand-made document) is an error, never a read past the list.
// `memo`: where the default set's fields are kept between observations; none: each
// observation makes them.
sim::Result<ObservedValues> observe_core_fields(const SimulatorRegistry& registry,
                                                const sim::ObservationSelection& selection,
                                                const sim::ClockReading& clock, const SpotPrices& spots,
                                                const AgentWallets& wallets, CoreFieldMemo* memo = nullptr);

// One field: true when it was answered into `out`; false when it is not a field
// answered here, or a holding of an agent without a wallet.
sim::Result<bool> observe_field(const SimulationField& field, const CoreObservationInputs& in,
                                ObservedValuesBuilder& out);

}  // namespace kvq::fields
