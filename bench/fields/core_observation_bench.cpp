// One observation of the core fields' default set: 10 agents each holding the 5
// whitelisted tokens, spots of every pair of the 5 oracle tokens; each observation
// afresh, and with what observations keep between them, as the engine observes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvq/fields/core_observation.hpp"
#include "kvq/fields/reserved_scopes.hpp"

namespace {

using namespace kvq::fields;
using kvq::core::TokenSymbol;
using kvq::decimal::Decimal;

constexpr std::array<std::string_view, 5> kTokens = {"WETH", "USDC", "DAI", "WBTC", "LINK"};
constexpr std::array<double, 5> kPrices = {2000.0, 1.0, 1.0, 40000.0, 15.0};  // in USDC

std::size_t position(const TokenSymbol& token) {
  std::size_t i = 0;
  while (i < kTokens.size() && kTokens[i] != token.as_str()) ++i;
  return i;
}

class Spots final : public SpotPrices {
 public:
  Spots() {
    for (auto t : kTokens) tokens_.push_back(*TokenSymbol::create(t));
  }
  std::span<const TokenSymbol> tokens() const override { return tokens_; }
  const TokenSymbol& numeraire() const override { return tokens_[1]; }
  kvq::sim::Result<double> spot(const TokenSymbol& base, const TokenSymbol& quote,
                                const kvq::sim::ClockReading&) const override {
    return kPrices[position(base)] / kPrices[position(quote)];
  }

 private:
  std::vector<TokenSymbol> tokens_;
};

class Wallets final : public AgentWallets {
 public:
  Wallets() {
    for (int i = 0; i < 10; ++i) {
      auto w = kvq::wallet::Wallet::create({}, {}, {}, *kvq::core::Identifier::create("agent" + std::to_string(i)));
      for (auto t : kTokens) {
        const TokenSymbol symbol = *TokenSymbol::create(t);
        w.holdings.insert_or_assign(symbol, Decimal(1'000'000'000'000 + i));
        w.tokens_metadata.insert_or_assign(symbol, kvq::wallet::TokenMetadata{kvq::core::ArcStr(t), symbol, 6});
      }
      wallets_.push_back(std::move(w));
    }
  }
  const kvq::wallet::Wallet* wallet_of(std::string_view agent, std::size_t) const override {
    const std::size_t i = static_cast<std::size_t>(agent.back() - '0');
    return i < wallets_.size() ? &wallets_[i] : nullptr;
  }

 private:
  std::vector<kvq::wallet::Wallet> wallets_;
};

// `memo`: what the observations keep from one to the next, as the engine keeps it;
// none: each one starts afresh.
void observe_repeatedly(benchmark::State& state, CoreFieldMemo* memo) {
  SimulatorRegistry registry = registry_with_reserved_scopes();
  if (!extend_whitelists(registry, kTokens)) std::abort();
  for (int i = 0; i < 10; ++i)
    if (!registry.add_agent("agent" + std::to_string(i))) std::abort();
  const Spots spots;
  const Wallets wallets;
  const kvq::sim::SimulationTime time;
  const kvq::sim::ClockReading clock(time, 100);
  auto first = observe_core_fields(registry, kvq::sim::ObservationSelection::all(), clock, spots, wallets, memo);
  if (!first || first->size() != 10 * 6 + 20) std::abort();  // per agent: net position and 5 holdings; 20 spots
  for (auto _ : state) {
    auto values = observe_core_fields(registry, kvq::sim::ObservationSelection::all(), clock, spots, wallets, memo);
    benchmark::DoNotOptimize(values);
  }
}

void BM_ObserveCoreFields(benchmark::State& state) { observe_repeatedly(state, nullptr); }
BENCHMARK(BM_ObserveCoreFields);

void BM_ObserveCoreFieldsKeptBetweenObservations(benchmark::State& state) {
  CoreFieldMemo memo;
  observe_repeatedly(state, &memo);
}
BENCHMARK(BM_ObserveCoreFieldsKeptBetweenObservations);

}  // namespace
