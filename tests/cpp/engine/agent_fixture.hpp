#pragma once
// Agents made by hand: events of generic requests whose sources name the event and
// action, parameters with the pool "pool" over WETH/USDC and the agents registered,
// and the observations a condition on the pool's spot reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/engine/agents/agent.hpp"
#include "kvq/engine/agents/core_observables.hpp"
#include "kvq/engine/run/observer_outputs.hpp"
#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/lang/builtin_protocols.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/sim/generic_payload.hpp"

namespace kvq::engine::testing {

inline core::Identifier id_of(std::string_view text) { return *core::Identifier::create(text); }

// An action sending a generic "swap" from `source` to "pool", with an optional condition.
inline AgentAction action(std::string_view source, std::optional<std::string_view> condition = std::nullopt) {
  std::optional<lang::Condition> guard;
  if (condition) guard.emplace(lang::RawCondition{core::ArcStr(*condition)});
  sim::TxRequest request(*core::IdentifierOrAddr::from_str("pool"), core::ArcStr(source),
                         sim::address_from_name("alice"), 0.0,
                         std::make_unique<sim::GenericPayload>(id_of("swap"), serial::Value::map()));
  return AgentAction{id_of("act"), std::move(guard), std::move(request)};
}

// An event whose single action's source is the event's name.
inline AgentEvent event(std::string_view name, std::uint64_t at, std::optional<std::uint64_t> repeat = std::nullopt,
                        std::optional<std::string_view> condition = std::nullopt) {
  std::vector<AgentAction> actions;
  actions.push_back(action(name, condition));
  return AgentEvent{core::ArcStr(name), at, repeat, std::move(actions), {}};
}

inline Agent agent(std::string_view name, std::vector<AgentEvent> events) {
  prepare_schedule(events, 0);
  return Agent(id_of(name), sim::address_from_name(name), {}, std::move(events));
}

// The sources of requests, in order.
inline std::vector<std::string> sources(const std::vector<sim::TxRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& request : requests) out.emplace_back(request.source.as_str());
  return out;
}

// (name, execute_at) of each event, in list order.
inline std::vector<std::pair<std::string, std::uint64_t>> schedule(const std::vector<AgentEvent>& events) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const auto& e : events) out.emplace_back(std::string(e.name.as_str()), e.execute_at);
  return out;
}

// Parameters with the pool "pool" (WETH/USDC) and the agents registered, sealed.
inline lang::SealedParameters pool_parameters(CoreObservables& agents) {
  lang::Parameters parameters(sim::UtcTime{}, lang::CustomFunctions{}, fields::registry_with_reserved_scopes());
  if (auto added = lang::add_uniswap_v3_protocol(parameters, "pool", "WETH", "USDC"); !added)
    ADD_FAILURE() << added.error().text();
  if (auto registered = agents.register_parameters(parameters); !registered)
    ADD_FAILURE() << registered.error().to_string();
  return std::move(parameters).seal();
}

// The pool's spot as observed at `block`, the latest observation.
inline ObserverOutputs spot_observed(const lang::SealedParameters& parameters, std::int64_t spot, std::uint64_t block) {
  ObserverOutputs outputs;
  auto field = parameters.parse_field("pool.dex_spot");
  EXPECT_TRUE(field);
  outputs.history[*field].push_back({block, decimal::Decimal(spot)});
  outputs.observed_block = block;
  return outputs;
}

}  // namespace kvq::engine::testing
