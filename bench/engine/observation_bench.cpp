// Observing before a block: the required fields grouped by protocol and observed from
// the pool mapped to them, and an aggregation target summed from them.
#include <benchmark/benchmark.h>

#include "kvq/engine/observation/observation.hpp"
#include "kvq/uniswap_v3/fields/pool_field.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"

#include "engine/shared_state_fixture.hpp"
#include "uniswap_v3/empty_pool.hpp"

namespace {

using kvq::fields::SimulationField;
using kvq::uniswap_v3::FieldUniswapV3;

// Ties the field to one pool; the total below is a BaseField instead, which carries no pool.
SimulationField pool_field(FieldUniswapV3::Kind kind, const kvq::core::IdentifierOrAddr& pool) {
  return kvq::fields::ProtocolField{kvq::fields::DynField::make<FieldUniswapV3>(kind), pool};
}

struct ObservationWorld {
  kvq::sim::SimulationTime time{0, std::nullopt, kvq::sim::SimulationBlockProvider{}};
  std::vector<kvq::sim::TxGeneratorPtr> generators;
  kvq::engine::ObservableMapping mapping;
  kvq::engine::Aggregations aggregations;
  kvq::engine::SharedState state = kvq::engine::testing::empty_shared_state();
  kvq::fields::FieldSet required;

  ObservationWorld() {
    // The pool keeps the square root of its price with 96 fractional bits, so 2^96 stands for 1,
    // and the price is 1 as well.
    const auto price_one = *kvq::wideint::U160::try_from(kvq::wideint::U256::pow2(96));
    auto pool = std::make_unique<kvq::uniswap_v3::UniswapV3>(
        kvq::uniswap_v3::testing::empty_pool(price_one, kvq::wideint::I24(60), 3000));
    // Read before the pool is moved into the shared state, which leaves this pointer empty. The id
    // serves both as the mapping's key and as the source it points to.
    const kvq::core::IdentifierOrAddr id = pool->id();
    mapping.insert_or_assign(id, {kvq::engine::ObservableSource{kvq::engine::ObservableSource::Protocol{id}}});
    kvq::engine::testing::add_protocol(state, std::move(pool));
    const SimulationField tick = pool_field(FieldUniswapV3::Kind::CurrentTick, id);
    const SimulationField liquidity = pool_field(FieldUniswapV3::Kind::Liquidity, id);
    const SimulationField total =
        kvq::fields::BaseField{kvq::fields::DynField::make<FieldUniswapV3>(FieldUniswapV3::Kind::TotalValueLocked)};
    // The total is summed from the tick and the liquidity. Both are also required in their own
    // right, so one step covers fields read from the pool and a target built from them.
    aggregations.insert_or_assign(total, {tick, liquidity});
    kvq::engine::extend_required(required, std::vector{tick, liquidity, total});
  }
};

void BM_ObserveRequiredPoolFields(benchmark::State& state) {
  ObservationWorld world;
  kvq::engine::ObservationScope scope{world.time, world.generators, world.mapping, world.aggregations, world.state};
  std::uint64_t block = 1;
  for (auto _ : state) {
    // Grouping the required fields is repeated in every iteration and so counts in the time along
    // with the observing. The world is built once, and only the block number advances.
    auto step = kvq::engine::observe_required(scope, kvq::engine::group_by_protocol(world.required), block++);
    if (!step) state.SkipWithError(step.error().to_string().c_str());
    benchmark::DoNotOptimize(step);
  }
}
BENCHMARK(BM_ObserveRequiredPoolFields);

}  // namespace
