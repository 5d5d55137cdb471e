#pragma once
// The world a simulation acts on: the agents' addresses and wallets, the protocols and
// their mutable states, the sealed parameters with the field registry, the spot oracle,
// and handles on the process's asynchronous runtime and market-data configuration.
//
// While a simulator is built the same world is assembled in a `BuilderSharedState`
// (no parameters yet, a spot-oracle builder in place of the oracle). Protocols and
// observables never see these records directly: a request gets a `SharedStateCtx`
// whose address book and protocol states change only through the request's change
// logs, an observation a read-only `SharedStateRef` (kvq/sim/shared_state_views.hpp).
#include <expected>
#include <optional>
#include <string>

#include "kvq/engine/state/action_failures.hpp"
#include "kvq/engine/state/position_failures.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/market_data/engine_access/build_lookups.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/revertible/protocol_states.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/spot/spot_oracle.hpp"
#include "kvq/spot/spot_oracle_builder.hpp"

namespace kvq::engine {

class SharedState {
 public:
  sim::AddressBook address_book;
  revertible::ProtocolStates protocol_states;
  sim::Protocols protocols;
  market_data::StateRuntime runtime;
  std::optional<market_data::TessarulDataSource> tessarul_client;  // none without market data
  lang::SealedParameters parameters;
  spot::SpotOracle spot_oracle;
  // Why requests for labelled positions failed; outside what a failed request undoes.
  PositionFailures position_failures{};
  // Which actions failed at every firing so far; outside what a failed request undoes.
  ActionFailures action_failures{};

  // The read-only view one observation gets.
  sim::SharedStateRef as_ref() const;
};

class BuilderSharedState {
 public:
  sim::AddressBook address_book{};
  market_data::StateRuntime runtime;
  revertible::ProtocolStates protocol_states{};
  sim::Protocols protocols{};
  spot::SpotOracleBuilder spot_oracle_builder;
  std::optional<market_data::TessarulDataSource> tessarul_client{};  // none without market data
};

// The builder's world over `address_book` and the oracle's configuration, with the
// process's runtime and, given a build's market-data lookups, their source as its
// client; the runtime's stored creation failure, then the source's, is the error.
sim::Result<BuilderSharedState> make_builder_shared_state(sim::AddressBook address_book,
                                                          spot::SpotOracleBuilder spot_oracle_builder,
                                                          market_data::BuildLookups* market_data);

// The built world: the builder's parts with the sealed parameters and the oracle built
// from the builder's oracle configuration.
SharedState into_shared_state(BuilderSharedState&& builder, lang::SealedParameters parameters,
                              spot::SpotOracle spot_oracle);

// A deep copy: every protocol and protocol state cloned, the handles shared.
SharedState clone(const SharedState& state);

}  // namespace kvq::engine
