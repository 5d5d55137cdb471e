// A three-part field name with an option, agent.all.wallet_holdings:{token="…"}:
// parsed from its text into a field, and rendered back to its text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "kvq/fields/reserved_scopes.hpp"

namespace {

using namespace kvq::fields;

// Both loops work on this one name against a shared registry. Parsing goes from text to composed
// identifier to field; rendering starts from a field parsed once before the timing begins.
constexpr std::string_view kName = R"(agent7.all.wallet_holdings:{token="USDC"})";

const SimulatorRegistry& registry() {
  // Built on the first call and kept, so later calls return the same registry.
  static const SimulatorRegistry built = [] {
    SimulatorRegistry r = registry_with_reserved_scopes();
    const std::string_view tokens[] = {"WETH", "USDC", "DAI", "WBTC", "LINK"};
    if (!extend_whitelists(r, tokens)) std::abort();
    // Adds agent0 to agent9; kName uses agent7 from these and USDC from the tokens above.
    for (int i = 0; i < 10; ++i)
      if (!r.add_agent("agent" + std::to_string(i))) std::abort();
    return r;
  }();
  return built;
}

void BM_ParseFieldName(benchmark::State& state) {
  for (auto _ : state) {
    auto name = kvq::core::parse_composed_identifier(kName);
    auto field = registry().parse(*name);
    benchmark::DoNotOptimize(field);
  }
}

void BM_RenderFieldName(benchmark::State& state) {
  const SimulationField field = *registry().parse(*kvq::core::parse_composed_identifier(kName));
  // Checks the round trip once, outside the timed loop.
  if (*registry().field_name(field) != kName) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(registry().field_name(field));
}

BENCHMARK(BM_ParseFieldName);
BENCHMARK(BM_RenderFieldName);

}  // namespace
