/*
 * Assembles, finishes, copies and lends the world a simulation acts on. A builder state starts
 * with the address book, the runtime and perhaps a market-data client; its protocols are filled in
 * elsewhere, and then its parts are moved into the final state beside the sealed parameters and
 * the built oracle. Views borrow from a state, while a clone owns its own protocols and protocol
 * states.
 */
#include "kvq/engine/state/shared_state.hpp"

#include <utility>

namespace kvq::engine {
namespace {

template <class Map>
Map clone_boxes(const Map& boxes) {
  Map out;
  out.reserve(boxes.size());
  // Each box is cloned through its own virtual-style `clone()`, so a change to a protocol state in
  // the copy does not reach the original.
  for (const auto& [id, box] : boxes) out.insert_or_assign(id, box->clone());
  return out;
}

}  // namespace

sim::SharedStateRef SharedState::as_ref() const {
  // The client pointer aims at this state's own member, so the view must not outlive the state.
  return sim::SharedStateRef{
      address_book, protocol_states, protocols, runtime, tessarul_client ? &*tessarul_client : nullptr,
      parameters,   spot_oracle};
}

sim::Result<BuilderSharedState> make_builder_shared_state(sim::AddressBook address_book,
                                                          spot::SpotOracleBuilder spot_oracle_builder,
                                                          market_data::BuildLookups* market_data) {
  auto runtime = market_data::simulator_runtime();
  // The runtime is checked first, so when both it and the source have failed, its error is the one
  // returned.
  if (!runtime) return std::unexpected(sim::ErrorReport::foreign(runtime.error()));
  std::optional<market_data::TessarulDataSource> client;
  if (market_data != nullptr) {
    auto source = market_data->source();
    if (!source) return std::unexpected(sim::ErrorReport::foreign(source.error()));
    client = std::move(*source);
  }
  return BuilderSharedState{.address_book = std::move(address_book),
                            .runtime = std::move(*runtime),
                            .spot_oracle_builder = std::move(spot_oracle_builder),
                            .tessarul_client = std::move(client)};
}

SharedState into_shared_state(BuilderSharedState&& builder, lang::SealedParameters parameters,
                              spot::SpotOracle spot_oracle) {
  // The builder's oracle configuration is not read here: the caller has already built
  // `spot_oracle`. Both failure records start empty.
  return SharedState{.address_book = std::move(builder.address_book),
                     .protocol_states = std::move(builder.protocol_states),
                     .protocols = std::move(builder.protocols),
                     .runtime = std::move(builder.runtime),
                     .tessarul_client = std::move(builder.tessarul_client),
                     .parameters = std::move(parameters),
                     .spot_oracle = std::move(spot_oracle),
                     .position_failures = {},
                     .action_failures = {}};
}

SharedState clone(const SharedState& state) {
  // The failure records are copied too, so a clone goes on from the counts and reasons gathered so
  // far.
  return SharedState{.address_book = state.address_book,
                     .protocol_states = clone_boxes(state.protocol_states),
                     .protocols = clone_boxes(state.protocols),
                     .runtime = state.runtime,
                     .tessarul_client = state.tessarul_client,
                     .parameters = state.parameters,
                     .spot_oracle = state.spot_oracle,
                     .position_failures = state.position_failures,
                     .action_failures = state.action_failures};
}

}  // namespace kvq::engine
