// Preparing a build from a document: the clock, the run's output settings, the
// queued step that builds the environment's protocols through the factories, and
// protocols registered with their initial states.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/every_block.hpp"
#include "engine/stub_protocol.hpp"
#include "kvq/engine/builder/build_preparation.hpp"

namespace kvq::engine {
namespace {

using testing::EveryBlock;

// A protocol that remembers which build made it.
class Marked final : public testing::StubProtocol {
 public:
  Marked(const char* id, int made) : StubProtocol(id), mark(made) {}
  // The copy takes the id and the mark along, so a clone still tells which build made its
  // original.
  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<Marked>(*this); }
  std::string_view type_tag() const override { return "Marked"; }
  // Tells apart protocols that share an id: the registration test makes two with id "a", marked 1
  // and 3, and reads the mark to see which one was kept.
  int mark;
};

// A factory whose entry lists the ids of the protocols it builds: {"ids": [...]}.
class ListedFactory final : public config::ProtocolFactory {
 public:
  std::string debug_text() const override { return "ListedFactory"; }
  std::expected<serial::Value, serial::Error> write(const serial::WriteContext&) const override {
    return serial::Value::null();
  }
  const core::Identifier& id() const override { return id_; }
  config::ObtainedSchema simulation_schema() const override { return serial::Value::map(); }
  config::ObtainedSchema backtest_schema() const override { return serial::Value::map(); }
  config::ObtainedSchema common_schema() const override { return serial::Value::map(); }
  std::expected<config::FactoryOutput, ErrorChain> build(config::FactoryContext&, serial::Value, bool,
                                                         serial::Value entry) const override {
    config::FactoryOutput out;
    int mark = 0;
    // The entry must have an `ids` list, because the lookup's result is dereferenced at once.
    // Marks count from 1 in list order, so ["a", "b"] gives a marked 1 and b marked 2.
    for (const serial::Value& id : entry.find("ids")->items())
      out.protocols.push_back(std::make_unique<Marked>(std::string(id.as_text()).c_str(), ++mark));
    return out;
  }

 private:
  // The documents must use this text as the key under `protocols_to_simulate` for the entry to
  // reach this factory, and it is also the id quoted when an entry names an unknown one.
  core::Identifier id_ = *core::Identifier::create("listed");
};

// Nothing is known of blocks.
class NoBlocks final : public sim::BlockSource {
 public:
  sim::Result<std::vector<sim::BlockInfo>> blocks_between(const sim::BlockOrTimestamp&,
                                                          const std::optional<sim::BlockOrTimestamp>&) override {
    // This text comes back as the tail of the error from `prepare`, behind the words that say what
    // was being read.
    return std::unexpected(sim::ErrorReport::msg("no blocks"));
  }
};

// USDC with 6 decimals; counts the lookups.
class Usdc final : public wallet::TokenInfoLookup {
 public:
  // Tests hold their own shared pointer to the lookup, so the count can still be read after the
  // inputs have been moved into `prepare`.
  int asked = 0;
  std::expected<void, std::string> runtime() override { return {}; }
  std::expected<std::optional<wallet::TokenInfoRow>, std::string> token_info(std::string_view) override {
    ++asked;
    return wallet::TokenInfoRow{std::nullopt, 6};
  }
};

// The three arguments are pasted in as raw JSON. `common_settings` follows the last member of
// `common`, so it is either empty or starts with a comma, as in `, "block_step_metrics": 7`.
// `protocols` is the inside of an object and `agents` the inside of an array, so empty strings
// give an empty object and an empty array.
config::ConfigVersion document(std::string_view common_settings, std::string_view protocols,
                               std::string_view agents = "") {
  const std::string text = fmt::format(
      R"({{"version": "1.0.0", "common": {{"block_number_start": 1000, "block_number_end": 1050,
          "numeraire": "USDC"{}}}, "agents": [{}],
          "simulation_environment": {{"seed": 1, "tokens_info": {{}}, "protocols_to_simulate": {{{}}}}}}})",
      common_settings, agents, protocols);
  auto file = config::ConfigFile::from_json(text);
  // A googletest ASSERT_ macro needs a function that returns void, so a document that does not
  // read ends the test by an exception carrying the reader's error.
  if (!file) throw std::runtime_error(file.error().text());
  return std::move(file->config);
}

// Market data where nothing listens: the run keeps it as its client and never calls it.
market_data::DataSourceProvider unreachable_market_data() {
  return [] {
    return std::expected<market_data::TessarulDataSource, ErrorChain>(
        std::make_shared<const market_data::TessarulConfig>(market_data::TessarulConfig{
            {}, market_data::EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt}}));
  };
}

// Made afresh for each call, since `prepare` takes the inputs over. The token lookup is null, so a
// test whose document has an agent puts its own in first.
BuilderInputs inputs() {
  return BuilderInputs{.factories = {std::make_shared<ListedFactory>()},
                       .market_data = unreachable_market_data(),
                       .blocks = std::make_shared<EveryBlock>(),
                       .tokens = nullptr};
}

TEST(DefaultObservationInterval, AboutAHundredObservationsAndAtLeastOneBlock) {
  struct Case {
    std::uint64_t start;
    std::optional<std::uint64_t> stop;
    std::uint64_t interval;
  };
  // The expected values fit the distance between start and stop divided by 100 in whole numbers,
  // raised to 1 when that gives 0: 1000 to 1199 is 199 blocks and gives 1, 1000 to 1200 gives 2,
  // and 1000 to 1050 gives 1 instead of 0. A stop before the start counts by its distance, so
  // 21000 to 1000 gives 200 without wrapping round. With no stop the interval is 100.
  for (const Case& c : {Case{1000, 21000, 200}, Case{1000, 1050, 1}, Case{1000, 1000, 1}, Case{1000, 1199, 1},
                        Case{1000, 1200, 2}, Case{21000, 1000, 200}, Case{1000, std::nullopt, 100}}) {
    const sim::SimulationTime time{c.start, c.stop, sim::SimulationBlockProvider{}};
    EXPECT_EQ(default_observation_interval(time), c.interval) << c.start << " to " << c.stop.value_or(0);
  }
}

TEST(Prepare, TakesTheClockAndTheRunSettingsFromTheDocument) {
  struct Case {
    std::string_view settings;
    std::uint64_t interval;
    bool collect_all;
  };
  // Without `block_step_metrics` the interval is the default for 50 blocks, which is 1. A written
  // 0 stays 0 and is not lifted to 1, so it remains distinct from an absent setting.
  for (const Case& c :
       {Case{"", 1, true}, Case{R"(, "block_step_metrics": 7, "collect_all_observables": false)", 7, false},
        Case{R"(, "block_step_metrics": 0)", 0, true}}) {
    const config::ConfigVersion config = document(c.settings, "");
    auto prepared = prepare(config, inputs());
    ASSERT_TRUE(prepared) << prepared.error().alternate();
    EXPECT_EQ(prepared->time.start_block, 1000u);
    EXPECT_EQ(prepared->time.stop_block, 1050u);
    EXPECT_EQ(prepared->observe_all_interval, c.interval) << c.settings;
    EXPECT_EQ(prepared->collect_all_observables, c.collect_all) << c.settings;
    EXPECT_FALSE(prepared->agents);
    // One step is queued even when the document lists no protocols. Preparing only queues it, so
    // the protocols in the shared state stay empty.
    EXPECT_EQ(prepared->steps.size(), 1u);
    EXPECT_TRUE(prepared->shared_state.protocols.empty());
  }
}

TEST(Prepare, RefusesAPeriodOutsideTheClocksSeconds) {
  struct Case {
    std::int64_t start;
    std::int64_t end;
    std::string error;  // empty: accepted
  };
  // The bounds are tested from both sides: 4294967295 is the last second accepted and 4294967296
  // the first refused, while 0 is accepted and -1 refused. In the milliseconds case both ends are
  // out of range, and the error names only the start.
  const std::vector<Case> cases{
      {1680911891, 1680912503, ""},
      {0, 4294967295, ""},
      // Milliseconds, not seconds.
      {1680911891000, 1680912503000,
       "timestamp_start 1680911891000 is outside the clock's range: timestamps are whole seconds from 0 "
       "(1970-01-01T00:00:00Z) up to 4294967296 (2106-02-07T06:28:16Z) excluded"},
      {1680911891, 4294967296,
       "timestamp_end 4294967296 is outside the clock's range: timestamps are whole seconds from 0 "
       "(1970-01-01T00:00:00Z) up to 4294967296 (2106-02-07T06:28:16Z) excluded"},
      {-1, 10,
       "timestamp_start -1 is outside the clock's range: timestamps are whole seconds from 0 "
       "(1970-01-01T00:00:00Z) up to 4294967296 (2106-02-07T06:28:16Z) excluded"},
  };
  for (const Case& c : cases) {
    // Written out here because `document` fixes a range of block numbers, while this test needs
    // timestamps.
    const std::string text = fmt::format(
        R"({{"version": "1.0.0", "common": {{"timestamp_start": {}, "timestamp_end": {}, "numeraire": "USDC"}},
            "simulation_environment": {{"seed": 1, "tokens_info": {{}}, "protocols_to_simulate": {{}}}}}})",
        c.start, c.end);
    auto file = config::ConfigFile::from_json(text);
    ASSERT_TRUE(file) << file.error().text();
    auto prepared = prepare(file->config, inputs());
    // Success is turned into an empty string, so one comparison covers both outcomes, and a
    // wrongly accepted period shows up as a missing error text.
    EXPECT_EQ(prepared ? std::string() : prepared.error().to_string(), c.error) << c.start << " to " << c.end;
  }
}

TEST(Prepare, QueuedStepBuildsTheEntriesThroughTheirFactories) {
  const config::ConfigVersion config = document("", R"("listed": {"ids": ["a", "b"]})");
  auto prepared = prepare(config, inputs());
  ASSERT_TRUE(prepared) << prepared.error().alternate();
  // The step builds only when called, and it is given the clock and shared state of the same
  // preparation.
  auto built = prepared->steps.front()(prepared->time, prepared->shared_state);
  ASSERT_TRUE(built) << built.error().alternate();
  ASSERT_EQ(built->protocols.size(), 2u);
  // The second place holds "b", so the protocols come out in the order of the entry's ids.
  EXPECT_EQ(built->protocols[1]->id().as_str(), "b");

  // An entry no factory answers to does not stop `prepare`; the error appears when the step runs.
  // The valid `listed` entry beside it does not save the step, which fails as a whole.
  const config::ConfigVersion unknown = document("", R"("listed": {"ids": ["a"]}, "nope": {})");
  auto prepared_unknown = prepare(unknown, inputs());
  ASSERT_TRUE(prepared_unknown);
  auto failed = prepared_unknown->steps.front()(prepared_unknown->time, prepared_unknown->shared_state);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().alternate(),
            "simulation_environment.protocols_to_simulate.nope: expected the id of a protocol factory added to the "
            "builder, `listed`: Expected protocol kind nope which does not exist");
}

TEST(Prepare, AgentsGetTheirWalletsInTheWorldUnderConstruction) {
  const config::ConfigVersion config =
      document("", "", R"({"name": "alice", "wallet": {"USDC": 100}, "strategy": {}})");
  BuilderInputs in = inputs();
  auto tokens = std::make_shared<Usdc>();
  in.tokens = tokens;
  auto prepared = prepare(config, std::move(in));
  ASSERT_TRUE(prepared) << prepared.error().alternate();
  ASSERT_TRUE(prepared->agents);
  EXPECT_EQ(prepared->agents->agents.size(), 1u);
  const core::EthAddr alice = sim::address_from_name("alice");
  // The wallet has to be in the shared state's address book, under the address derived from the
  // agent's name, and not just with the agent.
  EXPECT_NE(prepared->shared_state.address_book.wallets.find(alice), nullptr);
  // Only that the lookup was used matters here; how often is left open. It also gives meaning to
  // the zero expected for the same document when the clock fails.
  EXPECT_GT(tokens->asked, 0);
}

TEST(Prepare, FailedClockEndsThePreparationBeforeAnyAgentIsBuilt) {
  const config::ConfigVersion config =
      document("", "", R"({"name": "alice", "wallet": {"USDC": 100}, "strategy": {}})");
  BuilderInputs in = inputs();
  in.blocks = std::make_shared<NoBlocks>();
  auto tokens = std::make_shared<Usdc>();
  in.tokens = tokens;
  auto prepared = prepare(config, std::move(in));
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().alternate(), "Cannot read the blocks of the simulation period: no blocks");
  // No lookup at all shows that the failure came before the agent's wallet was started on.
  EXPECT_EQ(tokens->asked, 0);
}

TEST(RegisterProtocols, EachUnderItsIdWithItsStateUntilAnIdIsTaken) {
  auto prepared = prepare(document("", ""), inputs());
  ASSERT_TRUE(prepared);
  BuilderSharedState& state = prepared->shared_state;
  std::vector<sim::ProtocolPtr> protocols;
  // The third protocol repeats the id of the first, and the fourth has a free id but comes after
  // the clash, so the list shows both what a failure keeps and what it never reaches.
  protocols.push_back(std::make_unique<Marked>("a", 1));
  protocols.push_back(std::make_unique<Marked>("b", 2));
  protocols.push_back(std::make_unique<Marked>("a", 3));
  protocols.push_back(std::make_unique<Marked>("c", 4));
  auto registered = register_protocols(state, std::move(protocols));
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error().to_string(), "Protocol a already exists");
  // The failure undoes nothing: "a" and "b" stay registered, and there are as many states as
  // protocols.
  ASSERT_EQ(state.protocols.size(), 2u);
  EXPECT_EQ(state.protocol_states.size(), 2u);
  const core::IdentifierOrAddr a = *core::IdentifierOrAddr::from_str("a");
  // Mark 1 shows that the first "a" stayed in place and was not overwritten by the one marked 3.
  EXPECT_EQ((*state.protocols.find(a))->as<Marked>()->mark, 1);
  EXPECT_NE(state.protocol_states.find(a), nullptr);
  // Registration stops at the first clash, so "c" is absent although its id was free.
  EXPECT_EQ(state.protocols.find(*core::IdentifierOrAddr::from_str("c")), nullptr);
}

}  // namespace
}  // namespace kvq::engine
