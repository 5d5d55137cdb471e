// What the build pays to run the agents' first-block actions on a copy of the start,
// each case built as written (argument 1) and with its first first-block action under
// a condition that always holds (argument 0), at which the trial stops before running
// anything while the run stays the same: the difference is the trial's.
//  - the example document (examples/simulation.yaml), whose one first-block action is
//    alice's mint;
//  - documents of 100 and of 1,000 agents, each minting a range of its own at the first
//    block: the trial should grow with the mints, no faster.
// Timed: the build from the read document to the simulator; items: the first-block
// mints. The pool compiles its payload schema at the first action it reads in the
// process, here in the first iteration.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kvq/config/config_file.hpp"

#include "document_builds.hpp"
#include "engine/document_simulator.hpp"
#include "engine/example_document.hpp"
#include "simulated_pool_document.hpp"

namespace {

using namespace kvq;

// `text`, unless `tried`, with a condition that always holds on its first mint, in the
// mapping's own style: a line of its own in a block mapping, an entry in a flow one.
std::string tried_unless(bool tried, std::string text) {
  constexpr std::string_view kAlwaysHolds = "condition: 'weth_usdc.liquidity >= 0'";
  if (tried) return text;
  const std::size_t at = text.find("name: mint");
  const std::size_t line = text.rfind('\n', at) + 1;
  const bool own_line = text.find_first_not_of(' ', line) == at;
  text.insert(at, own_line ? fmt::format("{}\n{}", kAlwaysHolds, text.substr(line, at - line))
                           : fmt::format("{}, ", kAlwaysHolds));
  return text;
}

using engine::testing::time_builds;

void BM_ExampleDocumentBuild(benchmark::State& bench) {
  time_builds(bench, tried_unless(bench.range(0) != 0, engine::testing::read_text(KVQ_EXAMPLE_DOCUMENT)), 1);
}
BENCHMARK(BM_ExampleDocumentBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// `count` providers, each minting a range of its own around the starting price at the
// first block, every mint one the pool runs.
std::string first_block_minters(std::int64_t count) {
  std::string out;
  for (std::int64_t i = 0; i < count; ++i)
    out += fmt::format(R"(  - name: provider{0}
    wallet: {{WETH: 1, USDC: 2000}}
    strategy:
      timed_events:
        - timestamp: {1}
          name: open
          actions:
            - {{action_name: open, protocol_id: weth_usdc, name: mint,
                args: {{price_lower: {2}, price_upper: {3}, amount0: 0.5}}}}
)",
                       i, engine::testing::kExampleStart, 1700 + i % 100, 2000 + i % 100);
  return out;
}

void BM_FirstBlockMintsBuild(benchmark::State& bench) {
  const std::int64_t mints = bench.range(0);
  time_builds(bench,
              tried_unless(bench.range(1) != 0, engine::testing::simulated_pool_document(
                                                    engine::testing::kExampleStart, 100, first_block_minters(mints))),
              mints);
}
BENCHMARK(BM_FirstBlockMintsBuild)->ArgsProduct({{100, 1'000}, {1, 0}})->Unit(benchmark::kMillisecond);

}  // namespace
