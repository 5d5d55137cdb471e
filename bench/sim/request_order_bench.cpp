// Ordering one block's requests: `generators` batches of `per_batch` requests each,
// with every order equal (the requests interleave) or drawn at random.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/request_order.hpp"

namespace {

using kvq::sim::TxRequest;

// The fixed seed gives the same orders on each run. With random_orders false nothing is drawn and
// every request gets order 0.0.
std::vector<std::vector<TxRequest>> make_batches(std::size_t generators, std::size_t per_batch, bool random_orders) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> order(-1e6, 1e6);
  const auto protocol = kvq::core::Identifier::create("pool").value();
  const auto name = kvq::core::Identifier::create("swap").value();
  std::vector<std::vector<TxRequest>> batches(generators);
  for (auto& batch : batches) {
    batch.reserve(per_batch);
    for (std::size_t i = 0; i < per_batch; ++i)
      batch.emplace_back(protocol, kvq::core::ArcStr("gen"), kvq::core::EthAddr{}, random_orders ? order(rng) : 0.0,
                         std::make_unique<kvq::sim::GenericPayload>(name, kvq::serial::Value::object()));
  }
  return batches;
}

void order_requests(benchmark::State& state, bool random_orders) {
  const auto generators = static_cast<std::size_t>(state.range(0));
  const auto per_batch = static_cast<std::size_t>(state.range(1));
  // Built once and kept as the master copy from which every iteration starts.
  const auto template_batches = make_batches(generators, per_batch, random_orders);
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh copy per iteration, made with the clock stopped, so nothing order_requests may do to
    // its argument reaches the next round.
    auto batches = template_batches;
    state.ResumeTiming();
    auto ordered = kvq::sim::order_requests(batches);
    benchmark::DoNotOptimize(ordered.data());
    state.PauseTiming();
    ordered.clear();  // the requests' release is not part of ordering
    state.ResumeTiming();
  }
  // Counts single requests, not batches, so the rates of differently shaped cases can be compared.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(generators * per_batch));
}

void BM_OrderRequestsEqualOrders(benchmark::State& state) { order_requests(state, false); }
void BM_OrderRequestsRandomOrders(benchmark::State& state) { order_requests(state, true); }

// The pairs are generators and requests per batch: 16, 1,024 and 65,536 requests in all. The same
// sizes are used for random orders below, so each pair of results differs only in how the order
// values were chosen.
BENCHMARK(BM_OrderRequestsEqualOrders)->Args({2, 8})->Args({16, 64})->Args({64, 1024});
BENCHMARK(BM_OrderRequestsRandomOrders)->Args({2, 8})->Args({16, 64})->Args({64, 1024});

}  // namespace
