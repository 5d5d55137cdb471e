// One observation of every metric of a WETH/USDC pool with 5 agents holding 10
// positions (one labelled, one not, each with two open tranches): what the engine pays
// per block when a run records all of a pool's fields; and of the one field its agents
// commonly require.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "uniswap_v3/fake_spots.hpp"

#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/metrics/chosen_metrics_plan.hpp"
#include "kvq/uniswap_v3/metrics/pool_metrics.hpp"
#include "kvq/uniswap_v3/metrics/pool_metrics_plan.hpp"

namespace {

using namespace kvq;
using namespace kvq::uniswap_v3;
using wideint::I24;

struct MeteredPool {
  UniswapV3MetricsCollector collector;
  sim::AddressBook book;
  std::vector<core::ArcStr> agents;
};

MeteredPool pool_with_positions() {
  const wideint::U160 price = *get_sqrt_ratio_at_tick(I24(-200'100));
  MeteredPool pool{new_metrics_collector(CollectorStart{
                       .id = core::ArcStr("pool"),
                       .tokens = {*core::TokenSymbol::create("WETH"), *core::TokenSymbol::create("USDC")},
                       .token_decimals = {18, 6},
                       .fee = 3000,
                       .tick_spacing = I24(60),
                       .tick = I24(-200'100),
                       .liquidity = 0,
                       .sqrt_price_x96 = price,
                       .ticks_liquidity_net = {},
                       .block = 10,
                   }),
                   {},
                   {}};
  UniswapV3MetricsCollector& c = pool.collector;
  c.lvr.current_vol_delta = 0.8;
  c.lvr.volatility = 0.4;
  for (int a = 0; a < 5; ++a) {
    const std::string name = "agent" + std::to_string(a);
    const core::EthAddr owner = sim::address_from_name(name);
    pool.agents.emplace_back(name);
    pool.book.agent_addrs.insert_or_assign(*core::Identifier::create(name), owner);
    for (int p = 0; p < 2; ++p) {
      const TickRange range{I24(-201'000 + 60 * (a + p)), I24(-199'200 - 60 * p)};
      PositionMetrics r = new_position_metrics(sim::UtcTime{}, price, range, 18, 6);
      const wideint::u128 liquidity = wideint::u128{1'000'000'000'000'000ULL} * static_cast<unsigned>(a + p + 1);
      r.liquidity = liquidity;
      r.fees_owed = {3'000'000'000'000ULL, 6'000};
      r.fees_collected = {9'000'000'000'000ULL, 18'000};
      r.il_open_positions = {{1990.0, liquidity / 2}, {2010.0, liquidity - liquidity / 2}};
      r.lvr = PositionLvr{1000.0, 0.0, 0.01};
      if (p == 0) {
        r.label = core::ArcStr("p" + std::to_string(a));
        c.labeled_positions.get_or_insert_with(owner, [] { return RangesByLabel{}; }).insert_or_assign(*r.label, range);
      }
      c.positions.get_or_insert_with(owner, [] { return PositionMetricsByRange{}; }).insert_or_assign(range, r);
      c.ticks_liquidity_net[range.lower] += static_cast<wideint::i128>(liquidity);
      c.ticks_liquidity_net[range.upper] -= static_cast<wideint::i128>(liquidity);
      c.last_liquidity += liquidity;
    }
  }
  return pool;
}

void BM_ObserveAll(benchmark::State& state) {
  const MeteredPool pool = pool_with_positions();
  const testing::FakeSpots spots(pool.collector.tokens, {2000.0, 1.0});
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  const auto id = *core::IdentifierOrAddr::from_str("pool");
  std::size_t values = 0;
  for (auto _ : state) {
    ObservationContext ctx{sim::ClockReading(time, 13), pool.book, pool.agents, spots};
    auto observed = observe(pool.collector, id, sim::ObservationSelection::all(), ctx);
    values = observed->size();
    benchmark::DoNotOptimize(observed);
  }
  state.counters["values"] = static_cast<double>(values);
}
BENCHMARK(BM_ObserveAll);

// The same observation as the pool makes it, block after block on an unchanged shape:
// through its keys and the plan made at the first.
void BM_ObserveAllByPlan(benchmark::State& state) {
  const MeteredPool pool = pool_with_positions();
  const testing::FakeSpots spots(pool.collector.tokens, {2000.0, 1.0});
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  const auto id = *core::IdentifierOrAddr::from_str("pool");
  MetricKeys keys;
  AllMetricsPlan plan;
  VarianceMemo memo;
  std::size_t values = 0;
  for (auto _ : state) {
    ObservationContext ctx{sim::ClockReading(time, 13), pool.book, pool.agents, spots};
    ctx.variance_memo = &memo;
    ctx.keys = &keys;
    ctx.plan = &plan;
    auto observed = observe(pool.collector, id, sim::ObservationSelection::all(), ctx);
    values = observed->size();
    benchmark::DoNotOptimize(observed);
  }
  state.counters["values"] = static_cast<double>(values);
}
BENCHMARK(BM_ObserveAllByPlan);

// One chosen field, the pool's price, as a run asks for it every step for what its
// agents require: through the keys and the plan made for the choice at the first.
void BM_ObserveDexSpotByPlan(benchmark::State& state) {
  const MeteredPool pool = pool_with_positions();
  const testing::FakeSpots spots(pool.collector.tokens, {2000.0, 1.0});
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  const auto id = *core::IdentifierOrAddr::from_str("pool");
  fields::FieldSet chosen;
  chosen.insert(fields::ProtocolField{fields::DynField::make<FieldUniswapV3>(FieldUniswapV3::Kind::DexSpot), id});
  MetricKeys keys;
  AllMetricsPlan plan;
  ChosenMetricsPlan chosen_plan;
  for (auto _ : state) {
    ObservationContext ctx{sim::ClockReading(time, 13), pool.book, pool.agents, spots};
    ctx.keys = &keys;
    ctx.plan = &plan;
    ctx.chosen_plan = &chosen_plan;
    auto observed = observe(pool.collector, id, sim::ObservationSelection::only(chosen), ctx);
    benchmark::DoNotOptimize(observed);
  }
}
BENCHMARK(BM_ObserveDexSpotByPlan);

}  // namespace
