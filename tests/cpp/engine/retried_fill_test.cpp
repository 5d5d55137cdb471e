// A block whose mem-pool fill fails is processed again as if the first attempt had not
// happened: whether a generator returns an error or throws (as a wait for market data
// does on Ctrl-C), the agents get back the due events they consumed for the block and
// the replay the calls it handed out, and the block's fill then gives what a fill
// without the failure gives, leaving the agents and the replay where it leaves them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kvq/base/interrupt.hpp"
#include "kvq/engine/replay/historical_generator.hpp"
#include "kvq/engine/run/run_step.hpp"

#include "engine/agent_fixture.hpp"
#include "engine/shared_state_fixture.hpp"

namespace kvq::engine {
namespace {

using Schedule = std::vector<std::pair<std::string, std::uint64_t>>;

constexpr std::uint64_t kBlock = 5;
const sim::SimulationTime kFillTime{0, 100, sim::SimulationBlockProvider{}};

// Asked last (ids ascending): fails its first call with an error, or by throwing.
class FailsOnce final : public sim::TxGenerator {
 public:
  explicit FailsOnce(bool throws) : throws_(throws) {}

  std::unique_ptr<sim::TxGenerator> clone() const override { return std::make_unique<FailsOnce>(*this); }
  std::string debug_text() const override { return "FailsOnce"; }
  const core::Identifier& id() const override { return id_; }
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading&, SharedState&,
                                                       const ObserverOutputs&) override {
    if (failed_) return std::nullopt;
    failed_ = true;
    if (throws_) throw Interrupted();
    return std::unexpected(sim::ErrorReport::msg("fails once"));
  }
  std::string_view type_tag() const override { return "FailsOnce"; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value(); }

 private:
  core::Identifier id_ = testing::ident("zz_fails_once");
  bool throws_;
  bool failed_ = false;
};

// Agents whose events of block 5 go back to places among their later events: a
// one-off, and repeating ones that come back before, between and after those.
std::unique_ptr<CoreObservables> agents() {
  std::vector<AgentEvent> alice;
  alice.push_back(testing::event("a_late", 20));
  alice.push_back(testing::event("c_mid", 8));
  alice.push_back(testing::event("once", kBlock));
  alice.push_back(testing::event("every3", kBlock, 3));
  alice.push_back(testing::event("b_every10", kBlock, 10));
  alice.push_back(testing::event("every30", kBlock, 30));
  std::vector<AgentEvent> bob;
  bob.push_back(testing::event("bob_every2", kBlock, 2));
  return std::make_unique<CoreObservables>(
      std::vector<Agent>{testing::agent("alice", std::move(alice)), testing::agent("bob", std::move(bob))});
}

sim::TxRequest call(const char* source) {
  return sim::TxRequest(testing::id_of("pool"), core::ArcStr(source), sim::address_from_name("pool"), 0.0,
                        std::make_unique<sim::GenericPayload>(testing::ident("mint"), serial::Value::map()));
}

// A replay whose history is all fetched: calls at block 5 and after.
std::unique_ptr<TessarulHistoricalGenerator> replay() {
  TessarulHistoricalGenerator::ReplayCache cache;
  cache.cached_up_to = 101;
  TessarulHistoricalGenerator::Queue queue;
  queue.push_back(QueuedRequest{kBlock, 0, call("mint_at_5")});
  queue.push_back(QueuedRequest{kBlock, 3, call("swap_at_5")});
  queue.push_back(QueuedRequest{9, 1, call("burn_at_9")});
  return std::make_unique<TessarulHistoricalGenerator>(testing::ident("backtest_pool"), std::move(cache),
                                                       std::move(queue));
}

// What the generators hold: each agent's schedule, then the replay's queue.
std::vector<Schedule> holdings(const std::vector<sim::TxGeneratorPtr>& generators) {
  std::vector<Schedule> out;
  for (const Agent& agent : dynamic_cast<const CoreObservables&>(*generators[0]).agents)
    out.push_back(testing::schedule(agent.events));
  Schedule queue;
  for (const QueuedRequest& entry : dynamic_cast<const TessarulHistoricalGenerator&>(*generators[1]).values)
    queue.emplace_back(std::string(entry.request.source.as_str()), entry.block_number);
  out.push_back(std::move(queue));
  return out;
}

struct Filled {
  std::vector<std::string> requests;
  sim::NextBlock wish;
  std::vector<Schedule> holdings;
};

Filled fill_block(std::vector<sim::TxGeneratorPtr>& generators, SharedState& state) {
  sim::LegacySimulatorMemPool pool;
  auto wish = fill(pool, generators, sim::ClockReading(kFillTime, kBlock), state, ObserverOutputs{});
  EXPECT_TRUE(wish) << wish.error().alternate();
  return {testing::sources(pool.tx), wish.value_or(sim::NextBlock{}), holdings(generators)};
}

TEST(RetriedFill, TheBlockProcessedAgainGetsTheWorkOfAFillWithoutTheFailure) {
  SharedState state = testing::empty_shared_state();
  std::vector<sim::TxGeneratorPtr> undisturbed;
  undisturbed.push_back(agents());
  undisturbed.push_back(replay());
  const std::vector<Schedule> before = holdings(undisturbed);
  const Filled expected = fill_block(undisturbed, state);
  ASSERT_EQ(expected.requests, (std::vector<std::string>{"b_every10", "mint_at_5", "every3", "swap_at_5", "every30",
                                                         "once", "bob_every2"}));
  ASSERT_EQ(expected.wish, sim::NextBlock(7));

  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "a generator throws" : "a generator fails");
    std::vector<sim::TxGeneratorPtr> generators;
    generators.push_back(agents());
    generators.push_back(replay());
    generators.push_back(std::make_unique<FailsOnce>(throws));
    sim::LegacySimulatorMemPool pool;
    const sim::ClockReading clock(kFillTime, kBlock);
    if (throws)
      EXPECT_THROW((void)fill(pool, generators, clock, state, ObserverOutputs{}), Interrupted);
    else
      EXPECT_FALSE(fill(pool, generators, clock, state, ObserverOutputs{}));
    EXPECT_EQ(holdings(generators), before);

    const Filled again = fill_block(generators, state);
    EXPECT_EQ(again.requests, expected.requests);
    EXPECT_EQ(again.wish, expected.wish);
    EXPECT_EQ(again.holdings, expected.holdings);
  }
}

}  // namespace
}  // namespace kvq::engine
