// The agents' share of a block: ten agents, each with an event due every block whose
// condition reads the pool's spot, asked for the fields they need and then for their
// requests, with the spot observed before each block (items = blocks).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/shared_state_fixture.hpp"
#include "kvq/engine/agents/core_observables.hpp"
#include "kvq/engine/run/observer_outputs.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/lang/builtin_protocols.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/sim/generic_payload.hpp"

namespace {

using namespace kvq;

// One name gives the agent its identifier, its address and the start of its request's key: i = 3
// makes "agent3" and "agent3.tick.swap". The rest of that key repeats the event's and the action's
// names below, so a renamed event or action needs the key changed with it.
engine::Agent every_block_agent(int i) {
  const std::string name = "agent" + std::to_string(i);
  const core::Identifier id = *core::Identifier::create(name);
  sim::TxRequest request(
      *core::IdentifierOrAddr::from_str("pool"), core::ArcStr(name + ".tick.swap"), sim::address_from_name(name), 0.0,
      std::make_unique<sim::GenericPayload>(*core::Identifier::create("swap"), serial::Value::map()));
  std::vector<engine::AgentAction> actions;
  // Half the agents fire at the observed spot, half do not.
  actions.push_back(engine::AgentAction{
      *core::Identifier::create("swap"),
      lang::Condition(lang::RawCondition{core::ArcStr(i % 2 == 0 ? "pool.dex_spot > 1000" : "pool.dex_spot < 1000")}),
      std::move(request)});
  std::vector<engine::AgentEvent> events;
  events.push_back(engine::AgentEvent{core::ArcStr("tick"), 1, 1, std::move(actions), {}});
  return engine::Agent(id, sim::address_from_name(name), {}, std::move(events));
}

void BM_TenAgentsCheckEveryBlock(benchmark::State& bench) {
  std::vector<engine::Agent> list;
  for (int i = 0; i < 10; ++i) list.push_back(every_block_agent(i));
  engine::CoreObservables agents(std::move(list));
  // The pool's protocol and the agents' own parameters go in before seal(), which consumes the
  // set. The agents' conditions are then initialised against the sealed result, and the shared
  // state is given the same one.
  lang::Parameters parameters(sim::UtcTime{}, lang::CustomFunctions{}, fields::registry_with_reserved_scopes());
  (void)lang::add_uniswap_v3_protocol(parameters, "pool", "WETH", "USDC");
  (void)agents.register_parameters(parameters);
  const lang::SealedParameters sealed = std::move(parameters).seal();
  if (!agents.initialize(sealed)) bench.SkipWithError("conditions did not initialise");

  engine::SharedState state = engine::testing::empty_shared_state();
  state.parameters = sealed;
  const sim::SimulationTime time{1, std::nullopt, sim::SimulationBlockProvider{}};
  const fields::SimulationField spot = *sealed.parse_field("pool.dex_spot");
  engine::ObserverOutputs outputs;
  // Starts at 1 so that block - 1, the block of the observation, begins at 0 and does not wrap
  // around.
  std::uint64_t block = 1;
  std::size_t requests = 0;
  for (auto _ : bench) {
    const sim::ClockReading clock(time, block);
    fields::FieldSet required;
    auto wish = agents.required_observables(sealed, clock, required);
    // The observed 2000 is above the 1000 in the conditions, so the condition holds for the
    // even-numbered agents and fails for the odd ones, five of each. It is recorded before next(),
    // which is handed these outputs to decide on.
    outputs.history[spot].push_back({block - 1, decimal::Decimal(2000)});
    outputs.observed_block = block - 1;
    auto batch = agents.next(clock, state, outputs);
    if (!wish || !batch) {
      bench.SkipWithError("a step failed");
      break;
    }
    // A result around an optional: a step can succeed and still carry no batch, which adds nothing
    // to the count.
    const std::optional<sim::GeneratorBatch>& made = *batch;
    if (made) requests += made->requests.size();
    ++block;
  }
  bench.SetItemsProcessed(bench.iterations());
  // The floor of 1 keeps the divisor from being zero.
  bench.counters["requests_per_block"] =
      static_cast<double>(requests) / static_cast<double>(std::max<std::int64_t>(1, bench.iterations()));
}
BENCHMARK(BM_TenAgentsCheckEveryBlock);

}  // namespace
