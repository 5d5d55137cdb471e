/*
 * Carries the state that a simulation's parts share from its building to its run. The builder
 * state starts with the runtime and, where market data is given, a client; sealed parameters and a
 * spot oracle then complete it, and the result can be lent as references or cloned.
 */
#include "kvq/engine/shared_state.hpp"

#include <utility>

namespace kvq::engine {
namespace {

// Each entry is cloned through its pointer, so the new map holds boxes of its own.
template <class Map>
Map clone_boxes(const Map& boxes) {
  Map out;
  out.reserve(boxes.size());
  for (const auto& [id, box] : boxes) out.insert_or_assign(id, box->clone());
  return out;
}

}  // namespace

// The client goes in as a pointer into this state, null when there is none, so the result must not
// outlive the state.
sim::SharedStateRef SharedState::as_ref() const {
  return sim::SharedStateRef{
      address_book, protocol_states, protocols, runtime, tessarul_client ? &*tessarul_client : nullptr,
      parameters,   spot_oracle};
}

sim::Result<BuilderSharedState> make_builder_shared_state(sim::AddressBook address_book,
                                                          spot::SpotOracleBuilder spot_oracle_builder,
                                                          market_data::BuildLookups* market_data) {
  auto runtime = market_data::simulator_runtime();
  if (!runtime) return std::unexpected(sim::ErrorReport::foreign(runtime.error()));
  std::optional<market_data::TessarulDataSource> client;
  // Without market data the client stays empty, which is no error.
  if (market_data != nullptr) {
    auto source = market_data->source();
    if (!source) return std::unexpected(sim::ErrorReport::foreign(source.error()));
    client = std::move(*source);
  }
  return BuilderSharedState{std::move(address_book),        std::move(*runtime), {}, {},
                            std::move(spot_oracle_builder), std::move(client)};
}

// Moves the builder's members out, so the builder is spent afterwards.
SharedState into_shared_state(BuilderSharedState&& builder, lang::SealedParameters parameters,
                              spot::SpotOracle spot_oracle) {
  return SharedState{std::move(builder.address_book), std::move(builder.protocol_states), std::move(builder.protocols),
                     std::move(builder.runtime),      std::move(builder.tessarul_client), std::move(parameters),
                     std::move(spot_oracle)};
}

SharedState clone(const SharedState& state) {
  return SharedState{state.address_book,
                     clone_boxes(state.protocol_states),
                     clone_boxes(state.protocols),
                     state.runtime,
                     state.tessarul_client,
                     state.parameters,
                     state.spot_oracle};
}

}  // namespace kvq::engine
