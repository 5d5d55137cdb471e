// The engine's share of one request: the protocol found by id, the request's view and
// its two change logs, and, for a failure, the undo. The pool under it is the pool
// benchmark's; compare with its figures for the engine's overhead.
#include <benchmark/benchmark.h>

#include "kvq/engine/state/transaction_execution.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"

#include "engine/shared_state_fixture.hpp"
#include "uniswap_v3/empty_pool.hpp"

namespace {

using kvq::wideint::I24;
using kvq::wideint::I256;

const kvq::sim::SimulationTime kTime{0, std::nullopt, kvq::sim::SimulationBlockProvider{}};

kvq::sim::TxRequest request(const kvq::core::EthAddr& sender, kvq::uniswap_v3::RawUniswapV3Action action) {
  return kvq::sim::TxRequest(kvq::core::IdentifierOrAddr(*kvq::core::Identifier::create("pool")),
                             kvq::core::ArcStr("bench"), sender, 0.0,
                             std::make_unique<kvq::uniswap_v3::RawActionPayload>(std::move(action)));
}

kvq::uniswap_v3::RawUniswapV3Action swap(bool down, std::int64_t amount) {
  return {kvq::uniswap_v3::RawSwap{std::nullopt, down, {I256::from_i128(amount)}, std::nullopt}};
}

// A pool at tick 0 with two nested positions (ticks ±60 and ±600), a funded trader and
// one holding only 1 unit of each token.
struct ExecutionWorld {
  kvq::engine::SharedState state = kvq::engine::testing::empty_shared_state();
  kvq::core::EthAddr lp;
  kvq::core::EthAddr trader;
  kvq::core::EthAddr broke;

  ExecutionWorld() {
    kvq::engine::testing::price_weth_at_one_usdc(state);
    const auto price_one = *kvq::wideint::U160::try_from(kvq::wideint::U256::pow2(96));
    kvq::engine::testing::add_protocol(state, std::make_unique<kvq::uniswap_v3::UniswapV3>(
                                                  kvq::uniswap_v3::testing::empty_pool(price_one, I24(60), 3000)));
    lp = kvq::engine::testing::add_wallet(state, "lp",
                                          {{"USDC", 1'000'000'000'000'000}, {"WETH", 1'000'000'000'000'000}});
    trader =
        kvq::engine::testing::add_wallet(state, "trader", {{"USDC", 1'000'000'000'000}, {"WETH", 1'000'000'000'000}});
    broke = kvq::engine::testing::add_wallet(state, "broke", {{"USDC", 1}, {"WETH", 1}});
    for (const std::int32_t width : {60, 600})
      if (!kvq::engine::execute_transaction(
              state,
              request(lp, {kvq::uniswap_v3::RawMint{std::nullopt,
                                                    kvq::uniswap_v3::PrefixTick{{I24(-width)}, {I24(width)}},
                                                    {10'000'000'000},
                                                    std::nullopt}}),
              {kTime, 1}))
        std::abort();
  }
};

void BM_ExecuteSwap(benchmark::State& state) {
  ExecutionWorld world;
  bool down = true;
  std::uint64_t block = 2;
  for (auto _ : state) {
    if (!kvq::engine::execute_transaction(world.state, request(world.trader, swap(down, 1'000)), {kTime, block++}))
      state.SkipWithError("the swap failed");
    down = !down;
  }
}
BENCHMARK(BM_ExecuteSwap);

// Crosses tick -60, then finds the sender cannot pay: every change is undone.
void BM_ExecuteSwapUndoneAfterATickCross(benchmark::State& state) {
  ExecutionWorld world;
  for (auto _ : state)
    if (kvq::engine::execute_transaction(world.state, request(world.broke, swap(true, 100'000'000)), {kTime, 2}))
      state.SkipWithError("the swap succeeded");
}
BENCHMARK(BM_ExecuteSwapUndoneAfterATickCross);

}  // namespace
