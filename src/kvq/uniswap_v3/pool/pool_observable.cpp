// The pool as an observable: its metric names join the field registry under its id, and
// its metrics are answered from the collector the pool keeps in its state.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "kvq/fields/observable_description.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/uniswap_v3/fields/pool_field_registration.hpp"
#include "kvq/uniswap_v3/metrics/pool_metrics.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"
#include "kvq/uniswap_v3/pool/pool_caches.hpp"
#include "kvq/uniswap_v3/state/pool_protocol_state.hpp"

namespace kvq::uniswap_v3 {

namespace {

// The pool's state: read at `at` while it still stands there under the pool's id, found
// by the id (and `at` moved there) otherwise.
const UniswapV3ProtocolState& observed_state(const revertible::ProtocolStates& states, const core::IdentifierOrAddr& id,
                                             std::size_t& at) {
  if (const revertible::ProtocolStatePtr* state = states.find(id, at))
    if (const auto* pool = (*state)->as<UniswapV3ProtocolState>()) return *pool;
  // Missing, or another kind: the look-up that says so.
  return revertible::protocol_state_as<UniswapV3ProtocolState>(states, id);
}

}  // namespace

sim::Result<void> UniswapV3::register_parameters(lang::Parameters& parameters) {
  const fields::Whitelist tokens =
      fields::Whitelist::from_symbols(std::array{params_.token.first, params_.token.second});
  auto registered = register_pool_field_parsers(parameters.registry(), params_.id.as_str(), tokens, tokens);
  if (!registered) return std::unexpected(sim::ErrorReport::foreign(registered.error()));
  return {};
}

sim::Result<fields::ObservableDescription> UniswapV3::describe(const lang::Parameters& parameters) const {
  auto aliases = metric_aliases(params_.id.as_str(), parameters.registry());
  if (!aliases) return std::unexpected(sim::ErrorReport::foreign(aliases.error()));
  fields::ObservableDescription description;
  description.protocol_ids.push_back(params_.id);
  description.aggregation_outputs = std::move(*aliases);
  return description;
}

sim::Result<fields::ObservedValues> UniswapV3::observe(const sim::ObservationSelection& selection,
                                                       const sim::ClockReading& clock,
                                                       const sim::SharedStateRef& state) {
  const auto& pool = observed_state(state.protocol_states, params_.id, caches_->observed_state_at);
  ObservationContext context{clock, state.address_book, state.parameters.registry().agents(), state.spot_oracle};
  context.variance_memo = &caches_->variance_memo.get();
  context.keys = &caches_->metric_keys;
  context.plan = &caches_->metric_plan;
  context.chosen_plan = &caches_->chosen_metric_plan;
  return uniswap_v3::observe(pool.state().metrics_collector, params_.id, selection, context);
}

}  // namespace kvq::uniswap_v3
