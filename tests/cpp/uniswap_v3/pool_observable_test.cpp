/*
 * Builds a WETH/USDC pool by hand and takes it through the steps a simulation needs from an
 * observable: registering its names, describing its fields, then observing values. The pool is
 * reached through the interface pointer it hands out for itself. One parameters object serves the
 * first two steps and is then sealed for the third, so the order of the calls is fixed. The pool
 * id and the agent name "alice" tie the steps together, since the observed values are looked up by
 * them.
 */
#include <gtest/gtest.h>

#include "sim/runtime_stand_ins.hpp"
#include "uniswap_v3/fake_spots.hpp"

#include "kvq/fields/observable_description.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/uniswap_v3/fields/agent_pool_field.hpp"
#include "kvq/uniswap_v3/fields/pool_field_registration.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I24;

UniswapV3 weth_usdc_pool() {
  const Pair<core::TokenSymbol> tokens{*core::TokenSymbol::create("WETH"), *core::TokenSymbol::create("USDC")};
  // With 18 and 6 decimals, tick -200000 stands for 1.0001^-200000 * 10^12, about 2,060 USDC per
  // WETH, which is close to the spot prices of 2000 and 1 used later. The same tick and price go
  // into both the collector and slot0, so the two agree from the start.
  const wideint::U160 price = *get_sqrt_ratio_at_tick(I24(-200'000));
  UniswapV3MetricsCollector collector = new_metrics_collector(CollectorStart{.id = core::ArcStr("weth_usdc"),
                                                                             .tokens = tokens,
                                                                             .token_decimals = {18, 6},
                                                                             .fee = 3000,
                                                                             .tick_spacing = I24(60),
                                                                             .tick = I24(-200'000),
                                                                             .sqrt_price_x96 = price});
  UniswapV3State state{.metrics_collector = std::move(collector)};
  state.slot0.sqrt_price_x96 = price;
  state.slot0.tick = I24(-200'000);
  return UniswapV3(PoolParams{*core::IdentifierOrAddr::from_str("weth_usdc"),
                              tokens,
                              {18, 6},
                              3000,
                              I24(60),
                              tick_spacing_to_max_liquidity_per_tick(I24(60)),
                              std::move(state)});
}

// The pool joins a simulation's metric names under its id, declares the two sums its
// agents' figures feed, and observes from the collector in its state.
TEST(PoolObservable, RegistersDescribesAndObservesUnderItsId) {
  register_pool_fields();
  UniswapV3 pool = weth_usdc_pool();
  sim::Observable* observable = pool.as_observable();
  ASSERT_EQ(observable, &pool);

  lang::Parameters parameters(sim::UtcTime{});
  ASSERT_TRUE(parameters.registry().add_agent("alice"));
  ASSERT_TRUE(observable->register_parameters(parameters));
  // A second registration under the same id must be refused, and its error has to name the pool.
  // The description below still succeeds on the same parameters after this refusal.
  auto again = observable->register_parameters(parameters);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().to_string().find("weth_usdc"), std::string::npos) << again.error().to_string();

  auto described = observable->describe(parameters);
  ASSERT_TRUE(described) << described.error().to_string();
  ASSERT_EQ(described->protocol_ids.size(), 1u);
  EXPECT_EQ(described->protocol_ids[0].as_str(), "weth_usdc");
  // This count is asserted, not merely expected, because element 0 is indexed further down.
  ASSERT_EQ(described->aggregation_outputs.size(), 2u);
  for (const auto& alias : described->aggregation_outputs) {
    EXPECT_EQ(alias.from.protocol.as_str(), "weth_usdc");
    EXPECT_EQ(alias.to.protocol.as_str(), "all");
    EXPECT_TRUE(alias.from.all_agents && alias.to.all_agents);
  }
  EXPECT_NE(described->aggregation_outputs[0].from.field->as<FieldAgentUniswapV3>(), nullptr);

  // Sealing consumes the parameters, so registering and describing have to come before it;
  // observing takes only the sealed form.
  const lang::SealedParameters sealed = std::move(parameters).seal();
  revertible::ProtocolStates states;
  // The state is stored under the pool's own id, the same id that the lookup keys below carry.
  states.insert_or_assign(pool.id(), pool.initial_state());
  sim::AddressBook book;
  book.agent_addrs.insert_or_assign(*core::Identifier::create("alice"), sim::address_from_name("alice"));
  const sim::Protocols protocols;
  const market_data::StateRuntime runtime;
  const testing::FakeSpots spots(pool.params().token, {2000.0, 1.0});
  const sim::SharedStateRef ref{book, states, protocols, runtime, nullptr, sealed, spots};
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  auto observed = observable->observe(sim::ObservationSelection::all(), sim::ClockReading(time, 1), ref);
  ASSERT_TRUE(observed) << observed.error().to_string();
  // The keys are built afresh here, so finding them depends on equal content and not on sharing an
  // object with the pool.
  const fields::SimulationField tick{
      fields::ProtocolField{fields::DynField::make<FieldUniswapV3>(FieldUniswapV3::Kind::CurrentTick), pool.id()}};
  ASSERT_NE(observed->find(tick), nullptr);
  // The tick comes back exactly as set, although -200000 is not a multiple of the spacing of 60.
  EXPECT_EQ(observed->find(tick)->to_string(), "-200000");
  const fields::SimulationField net{fields::AgentProtocolField{
      fields::DynField::make<FieldAgentUniswapV3>(FieldAgentUniswapV3::Kind::NetPosition, std::nullopt, std::nullopt),
      pool.id(), core::ArcStr("alice")}};
  // An agent who has never minted still gets an entry, and its value is zero; the field is not
  // left out.
  ASSERT_NE(observed->find(net), nullptr);
  EXPECT_TRUE(observed->find(net)->is_zero());
}

}  // namespace
}  // namespace kvq::uniswap_v3
