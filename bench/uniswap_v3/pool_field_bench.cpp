// A pool metric name from its text to a field and back, as conditions and
// result keys use them: the name parsed by the grammar and handed to the pool's
// parser, and a field rendered to its canonical text.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "kvq/core/composed_identifier.hpp"
#include "kvq/uniswap_v3/fields/agent_pool_field.hpp"
#include "kvq/uniswap_v3/fields/pool_field.hpp"

namespace {

using namespace kvq::uniswap_v3;

template <class P>
P parser() {
  P p;
  (void)p.whitelist.add_texts(std::vector<std::string_view>{"WETH", "USDC"});
  return p;
}

void parse(benchmark::State& state, const kvq::fields::FieldParser& p, std::string_view text) {
  for (auto _ : state) {
    auto name = kvq::core::parse_composed_identifier(text);
    benchmark::DoNotOptimize(p.parse(name->components.back(), *name));
  }
}

void ParsePoolField(benchmark::State& state) {
  parse(state, parser<UniswapV3Parser>(), R"(my_pool.total_volume:{token="USDC"})");
}
BENCHMARK(ParsePoolField);

void ParseAgentPoolField(benchmark::State& state) {
  parse(state, parser<AgentUniswapV3Parser>(), R"(alice.my_pool.token_amount:{"WETH", position="p1"})");
}
BENCHMARK(ParseAgentPoolField);

void RenderAgentPoolField(benchmark::State& state) {
  const auto p = parser<AgentUniswapV3Parser>();
  const auto field = kvq::fields::DynField::make<FieldAgentUniswapV3>(
      FieldAgentUniswapV3::Kind::TokenAmount, kvq::fields::WhitelistIndex{0}, kvq::core::ArcStr("p1"));
  std::string out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(p.render(out, field));
  }
}
BENCHMARK(RenderAgentPoolField);

}  // namespace
