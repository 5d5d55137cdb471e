#pragma once
// The engine's agents made from the configured ones while a simulator is built: the
// wallet created in the address book under the address of the agent's name, the
// timed events then the continuous ones, each action's request built once (by its
// protocol when that is registered already, else as a generic payload), and the
// schedule settled against the start block.
#include <cstdint>
#include <span>
#include <string_view>

#include "kvq/config/agent.hpp"
#include "kvq/engine/agents/agent.hpp"
#include "kvq/engine/agents/core_observables.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/wallet/token_metadata_fetch.hpp"

namespace kvq::engine {

// What building reads and changes of the simulator under construction.
struct AgentBuildContext {
  const sim::SimulationTime& time;
  const sim::Protocols& protocols;  // those registered so far
  sim::AddressBook& address_book;
  wallet::TokenInfoLookup& tokens;  // the wallets' token metadata
  // The tokens the document names elsewhere, offered for a wallet token market data
  // does not know.
  std::span<const std::string_view> document_tokens;
};

// The block an event's trigger names: its block number, or the block at its
// timestamp (instants outside the clock taken at its nearest end).
std::uint64_t trigger_block(const config::EventTrigger& trigger, const sim::SimulationTime& time);

// One agent; the first error (its name, a token, its address, an action's payload)
// ends the building. `place`, the agent's document path, heads the error of a wallet
// token that market data does not know.
sim::Result<Agent> build_agent(const config::Agent& config, const AgentBuildContext& context, std::string_view place);

// Every agent, in configuration order; the first error ends the building.
sim::Result<CoreObservables> build_core_observables(std::span<const config::Agent> configs,
                                                    const AgentBuildContext& context);

// Once the document's protocols are registered: each action still carrying a generic
// payload for a protocol that cannot execute one is built by that protocol, as if it
// had been registered before the agents (left out when it builds no request). The
// first error ends the building.
sim::Result<void> build_pending_actions(CoreObservables& agents, const sim::Protocols& protocols);

}  // namespace kvq::engine
