#pragma once
// A shared state as a built simulator holds it, made by hand: agents with wallets,
// protocols with their initial states, the process's runtime, empty parameters and an
// oracle without sources.
#include <memory>
#include <string>

#include "kvq/engine/state/shared_state.hpp"
#include "kvq/engine/state/shared_state_codec.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::engine::testing {

inline core::TokenSymbol symbol(const char* text) { return *core::TokenSymbol::create(text); }
inline core::Identifier ident(const char* text) { return *core::Identifier::create(text); }
inline core::IdentifierOrAddr id_of(const char* text) { return core::IdentifierOrAddr(ident(text)); }

inline SharedState empty_shared_state() {
  lang::Parameters parameters(sim::UtcTime{});
  return SharedState{
      {},
      {},
      {},
      *market_data::simulator_runtime(),
      std::nullopt,
      std::move(parameters).seal(),
      spot::SpotOracle(spot::SpotOracleRecord{symbol("USDC"), spot::ExecutionMode::Simulation, {}, {}, {}})};
}

// Prices WETH at 1 USDC: a pool's positions book their losses in the numeraire.
inline void price_weth_at_one_usdc(SharedState& state) {
  state.spot_oracle = *spot::SpotOracle::create(
      symbol("USDC"), spot::ExecutionMode::Simulation,
      {spot::SpotProcess{spot::CustomSpotOracle{*core::TokenSymbolPair::from_str("WETH/USDC"), {{0, 1.0}}}}});
}

// Registers the protocol with its initial state.
inline void add_protocol(SharedState& state, sim::ProtocolPtr protocol) {
  const core::IdentifierOrAddr id = protocol->id();
  state.protocol_states.insert_or_assign(id, protocol->initial_state());
  state.protocols.insert_or_assign(id, std::move(protocol));
}

// Gives `name` a wallet holding the amounts (in smallest units).
inline core::EthAddr add_wallet(SharedState& state, const char* name,
                                std::initializer_list<std::pair<const char*, std::int64_t>> holdings) {
  wallet::Wallet w{{}, {}, {}, ident(name), {}, {}};
  for (const auto& [token, amount] : holdings) w.holdings.insert_or_assign(symbol(token), decimal::Decimal(amount));
  return *sim::create_wallet(state.address_book, ident(name), std::move(w));
}

inline std::string to_json(const SharedState& state) { return *serial::to_json(state); }

}  // namespace kvq::engine::testing
