// The run loop: which blocks are processed and which give output, what generators see
// before a block, requests that fail, an observation that fails after a block's
// requests ran (or that an interrupt stopped); and the mem pool's execution order
// across generators.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kvq/base/interrupt.hpp"
#include "kvq/engine/run/run_step.hpp"
#include "kvq/engine/run/simulator.hpp"
#include "kvq/fields/observable_description.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/observable_consumer.hpp"

#include "engine/named_field.hpp"
#include "engine/shared_state_fixture.hpp"
#include "engine/stub_protocol.hpp"

namespace kvq::engine {
namespace {

using decimal::Decimal;

// The largest block number there is: adding one to it would wrap to 0. FinishedRunsStayFinished
// uses it both as a stop block and as the block a run stands at.
constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();

// The one field these tests observe. It is tied to the id "log", which must stay the id
// LogProtocol passes to its base and the one simulator() maps, or lookups by this field find
// nothing.
fields::SimulationField counter_field() {
  return fields::ProtocolField{fields::DynField::make<testing::NamedField>("block"),
                               core::IdentifierOrAddr(testing::ident("log"))};
}

// What the test protocol and generators saw, in order.
struct Journal {
  // Written through a shared pointer by the protocol and the generators, and by their clones too,
  // so two cloned simulators add to the same lists. Tests that run a copy must count its entries
  // as well.
  std::vector<std::string> executed;         // request sources
  std::vector<std::uint64_t> processed;      // blocks a generator was asked at
  std::vector<std::uint64_t> observed;       // the block of the observations lent
  std::vector<std::string> observed_values;  // the counter field's value lent
  std::vector<std::string> taken_back;       // sources of requests handed back to a generator
};

// Executes requests by writing their source into the journal; a source starting with
// "fail" fails. Observed, it reports the block as its one field, and fails once at
// `fail_at`, calling `on_failure` first.
class LogProtocol final : public testing::StubProtocol, public sim::Observable {
 public:
  // By default nothing fails: an empty `fail_at` equals no block number, so the comparison in
  // observe() does not hit.
  LogProtocol(std::shared_ptr<Journal> journal, std::optional<std::uint64_t> fail_at = std::nullopt,
              std::function<void()> on_failure = {})
      : StubProtocol("log"), journal_(std::move(journal)), fail_at_(fail_at), on_failure_(std::move(on_failure)) {}

  // The copy shares the journal but has its own `fail_at_`. A failure already spent before cloning
  // stays spent in the copy, while one still pending would strike once in both.
  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<LogProtocol>(*this); }
  const sim::Observable* as_observable() const override { return this; }
  sim::Observable* as_observable() override { return this; }
  std::string_view type_tag() const override { return "LogProtocol"; }
  sim::Result<void> execute(const sim::ClockReading&, sim::SharedStateCtx&, const sim::TxRequest& request) override {
    // Refused before the journal is written, so `executed` lists just the requests that succeeded.
    if (request.source.as_str().starts_with("fail")) return std::unexpected(sim::ErrorReport::msg("refused"));
    journal_->executed.emplace_back(request.source.as_str());
    return {};
  }

  sim::Result<void> register_parameters(lang::Parameters&) override { return {}; }
  sim::Result<fields::ObservableDescription> describe(const lang::Parameters&) const override { return {}; }
  sim::Result<fields::ObservedValues> observe(const sim::ObservationSelection&, const sim::ClockReading& clock,
                                              const sim::SharedStateRef&) override {
    // Compares a number with an optional: with no value set the result is false, and the block is
    // observed normally.
    if (clock.block() == fail_at_) {
      fail_at_.reset();  // once: observed again, the block has its value
      // Runs before the error is returned, so an interrupt flag it raises is already visible when
      // the run loop receives the failure. The check is needed because calling an empty
      // std::function throws.
      if (on_failure_) on_failure_();
      return std::unexpected(sim::ErrorReport::msg("cannot observe"));
    }
    fields::ObservedValues out;
    // The value equals the block number, which lets a test tell from a value alone at which block
    // it was observed.
    out.insert(counter_field(), Decimal(static_cast<std::int64_t>(clock.block())));
    return out;
  }

 private:
  std::shared_ptr<Journal> journal_;
  std::optional<std::uint64_t> fail_at_;
  std::function<void()> on_failure_;
};

// Builds a request from alice addressed to "log", so it reaches LogProtocol. The source is what
// the journal records and decides success or failure; `order` is the sort key in the mem pool.
sim::TxRequest request(std::string_view source, double order) {
  return sim::TxRequest(core::IdentifierOrAddr(testing::ident("log")), core::ArcStr(source),
                        sim::address_from_name("alice"), order,
                        std::make_unique<sim::GenericPayload>(testing::ident("act"), serial::Value::map()));
}

// A generator answering from a script: its requests and wish at each block; as a
// consumer it needs the log protocol's field and journals what it was lent.
class ScriptGenerator final : public sim::TxGenerator, public sim::ObservableConsumer {
 public:
  using Script = std::function<sim::Result<std::optional<sim::GeneratorBatch>>(std::uint64_t block)>;

  ScriptGenerator(const char* id, std::shared_ptr<Journal> journal, Script script, bool consumes = false)
      : id_(testing::ident(id)), journal_(std::move(journal)), script_(std::move(script)), consumes_(consumes) {}

  std::unique_ptr<sim::TxGenerator> clone() const override { return std::make_unique<ScriptGenerator>(*this); }
  // Answers as a consumer just when built with `consumes`. This overload and the mutable one below
  // must agree, or the generator would be a consumer in one place and not in the other.
  const sim::ObservableConsumer* as_observable_consumer() const override { return consumes_ ? this : nullptr; }
  sim::ObservableConsumer* as_observable_consumer() override { return consumes_ ? this : nullptr; }
  std::string debug_text() const override { return "ScriptGenerator"; }
  const core::Identifier& id() const override { return id_; }
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading& clock, SharedState&,
                                                       const ObserverOutputs& outputs) override {
    // Journaled before the script runs, so a block counts as processed even when the script then
    // returns an error. An empty `processed` therefore means the generator was not asked at all.
    journal_->processed.push_back(clock.block());
    journal_->observed.push_back(outputs.observed_block);
    // A generator that was lent nothing finds no series or an empty one and adds no value, so
    // `observed_values` can be shorter than `processed`. The last entry of the series is the
    // newest observation.
    if (const auto* series = outputs.history.find(counter_field()); series != nullptr && !series->empty())
      journal_->observed_values.push_back(series->back().value.to_string());
    return script_(clock.block());
  }
  // Keeps a record of the sources and lets the requests themselves go. The script would produce
  // them afresh when asked again, so nothing has to be stored for a retry.
  void take_back(std::uint64_t, std::vector<sim::TxRequest> handed_out) override {
    for (const sim::TxRequest& r : handed_out) journal_->taken_back.emplace_back(r.source.as_str());
  }
  std::string_view type_tag() const override { return "ScriptGenerator"; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value(); }

  sim::Result<void> initialize(const lang::SealedParameters&) override { return {}; }
  // Asks for the log protocol's field and wishes no block of its own, so being a consumer does not
  // add blocks to the run.
  sim::Result<sim::NextBlock> required_observables(const lang::SealedParameters&, const sim::ClockReading&,
                                                   fields::FieldSet& required) override {
    required.insert(counter_field());
    return sim::NextBlock{};
  }

 private:
  core::Identifier id_;
  std::shared_ptr<Journal> journal_;
  Script script_;
  bool consumes_;
};

// Turns a plain function from block to wish into a script that gives no requests and does not
// fail, for tests that look just at which blocks are visited.
ScriptGenerator::Script wishing(std::function<sim::NextBlock(std::uint64_t)> wish) {
  return [wish = std::move(wish)](std::uint64_t block) -> sim::Result<std::optional<sim::GeneratorBatch>> {
    return sim::GeneratorBatch{{}, wish(block)};
  };
}

// Builds a simulator whose sole protocol is a LogProtocol and which has no generators yet; the
// tests push theirs afterwards. An `interval` of 0 means no output blocks, as the cases of the
// first test show.
Simulator simulator(sim::SimulationTime time, std::uint64_t interval, const std::shared_ptr<Journal>& journal,
                    std::optional<std::uint64_t> fail_observing_at = std::nullopt,
                    std::function<void()> on_failure = {}) {
  Simulator s{.observe_all_interval = interval, .time = std::move(time), .shared_state = testing::empty_shared_state()};
  // Read from `s.time`, since the parameter `time` was moved from one line above. The run begins
  // at this block, so it has to match the period's start.
  s.current_block = s.time.start_block;
  testing::add_protocol(s.shared_state,
                        std::make_unique<LogProtocol>(journal, fail_observing_at, std::move(on_failure)));
  const core::IdentifierOrAddr log(testing::ident("log"));
  // Names the protocol "log" as the source of observations for the id "log", the id carried by
  // counter_field().
  s.observable_mapping.insert_or_assign(log, {ObservableSource{ObservableSource::Protocol{log}}});
  return s;
}

// Every output block until "finished", at most `limit` of them.
std::vector<std::uint64_t> outputs(Simulator& s, std::size_t limit = 10) {
  // The limit is checked before next() is called, so with a limit of 1 exactly one step is made
  // and the simulator can be inspected right after it. Open-ended runs need the limit to end at
  // all. An error is reported as a test failure and the blocks gathered so far are returned.
  std::vector<std::uint64_t> blocks;
  while (blocks.size() < limit) {
    auto step = s.next();
    if (!step) {
      ADD_FAILURE() << step.error().alternate();
      break;
    }
    // A successful result holding no step means the run is finished, which is distinct from an
    // error.
    if (!*step) break;
    blocks.push_back((*step)->block);
  }
  return blocks;
}

// Each case compares two lists: the blocks handed over as output and the blocks at which the
// generator was asked. The second can be longer, because a wished block is processed without
// giving output.
TEST(RunLoop, ProcessesWishedBlocksAndOutputsEveryIntervalFromTheStart) {
  struct Case {
    const char* name;
    std::uint64_t start;
    std::optional<std::uint64_t> stop;
    std::uint64_t interval;
    std::function<sim::NextBlock(std::uint64_t)> wish;
    std::size_t limit;
    std::vector<std::uint64_t> outputs;
    std::vector<std::uint64_t> processed;
  };
  const auto never = [](std::uint64_t) { return sim::NextBlock{}; };
  // In "wishes between observation blocks", block 0 wishes 7 and block 7 wishes 14, but the
  // observation block 10 comes first. Asked there again, the generator wishes 17, which replaces
  // 14, so 14 is not processed. Block 17 wishes nothing and 20 follows from the interval.
  const std::vector<Case> cases = {
      {"open-ended, nothing wished", 100, std::nullopt, 10, never, 3, {100, 110, 120}, {100, 110, 120}},
      {"stop inside the first interval", 100, 105, 10, never, 10, {100}, {100}},
      {"no output, wishes up to the stop",
       100,
       110,
       0,
       [](std::uint64_t b) { return b < 107 ? sim::NextBlock(b < 103 ? 103 : 107) : sim::NextBlock{}; },
       10,
       {},
       {100, 103, 107}},
      {"a wish past the stop", 100, 300, 0, [](std::uint64_t) { return sim::NextBlock(500); }, 10, {}, {100}},
      {"no output, open-ended, nothing wished", 100, std::nullopt, 0, never, 10, {}, {100}},
      {"wishes between observation blocks",
       0,
       20,
       10,
       [](std::uint64_t b) { return b < 15 ? sim::NextBlock(b + 7) : sim::NextBlock{}; },
       10,
       {0, 10, 20},
       {0, 7, 10, 17, 20}},
      // Asking for the block being processed, or an earlier one, gets the next block.
      {"wishing the current block", 0, 3, 0, [](std::uint64_t b) { return sim::NextBlock(b); }, 10, {}, {0, 1, 2, 3}},
      {"wishing an earlier block", 5, 7, 0, [](std::uint64_t) { return sim::NextBlock(1); }, 10, {}, {5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto journal = std::make_shared<Journal>();
    Simulator s = simulator({c.start, c.stop, sim::SimulationBlockProvider{}}, c.interval, journal);
    s.generators.push_back(std::make_unique<ScriptGenerator>("g", journal, wishing(c.wish)));
    // Must come before the journal is compared, since this call is what drives the run.
    EXPECT_EQ(outputs(s, c.limit), c.outputs);
    EXPECT_EQ(journal->processed, c.processed);
    EXPECT_TRUE(s.mem_pool.tx.empty());
  }
}

TEST(RunLoop, FinishedRunsStayFinished) {
  auto journal = std::make_shared<Journal>();
  Simulator s = simulator({100, 105, sim::SimulationBlockProvider{}}, 10, journal);
  s.generators.push_back(
      std::make_unique<ScriptGenerator>("g", journal, wishing([](std::uint64_t) { return sim::NextBlock{}; })));
  // One step only: the run has handed over block 100 but has not yet been asked for the end.
  ASSERT_EQ(outputs(s, 1), std::vector<std::uint64_t>{100});
  // The next output would fall on 110, past the stop at 105, and nothing is wished, so the run
  // jumps straight behind its period.
  EXPECT_EQ(s.current_block, 106u);  // the stop block + 1
  // Asked twice, to show that the end is a repeatable answer and not an error the second time.
  for (int i = 0; i < 2; ++i) {
    auto step = s.next();
    ASSERT_TRUE(step);
    EXPECT_FALSE(*step);
  }
  EXPECT_EQ(journal->processed, std::vector<std::uint64_t>{100});

  // At the largest block number an open period ends, and so does one whose stop block
  // is that number: there the run would process that block for ever.
  for (const std::optional<std::uint64_t> stop : {std::optional<std::uint64_t>{}, std::optional{kLast}}) {
    SCOPED_TRACE(stop ? "stop block 2^64 - 1" : "open-ended");
    auto at_end = std::make_shared<Journal>();
    Simulator open = simulator({0, stop, sim::SimulationBlockProvider{}}, 1, at_end);
    open.generators.push_back(
        std::make_unique<ScriptGenerator>("g", at_end, wishing([](std::uint64_t) { return sim::NextBlock{}; })));
    // Set by hand, since a run starting at 0 could not get here in a test. Both an empty stop and
    // a stop at this very number have to end the run.
    open.current_block = kLast;
    auto step = open.next();
    ASSERT_TRUE(step) << step.error().alternate();
    EXPECT_FALSE(*step);
    // The block cannot be moved to stop + 1 as in the run above, because that sum would wrap to 0
    // and start the period over.
    EXPECT_EQ(open.current_block, kLast);
    EXPECT_TRUE(at_end->processed.empty());
  }
}

TEST(RunLoop, AnOutputTheClockCannotDateIsAnError) {
  auto journal = std::make_shared<Journal>();
  // The list starts after the start block: block 5 has no time.
  const sim::BlockInfo listed{6, sim::kGenesis};
  // The provider lists block 6 alone, with an interval of 1 from block 5, so the first output is
  // the one without a date.
  Simulator s = simulator({5, 7, sim::TessarulBlockProvider{{listed}}}, 1, journal);
  auto step = s.next();
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().to_string(), "Cannot retrieve block info before first known block");
  // The step that failed is not tried again: the run has moved on, and the next call gives block
  // 6.
  step = s.next();
  ASSERT_TRUE(step && *step) << (step ? "finished" : step.error().alternate());
  EXPECT_EQ((*step)->block, 6u);
  EXPECT_EQ((*step)->time, sim::kGenesis);
}

TEST(RunLoop, GeneratorsAreLentTheObservationsOfTheBlockBefore) {
  // Starting at 5, the generator is lent blocks 4, 5 and 6 while the outputs show 5, 6 and 7.
  // Starting at 0 there is no earlier block, so it is lent 0, 0 and 1 while the outputs show 0, 1
  // and 2.
  for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{5}}) {
    SCOPED_TRACE(start);
    auto journal = std::make_shared<Journal>();
    Simulator s = simulator({start, start + 2, sim::SimulationBlockProvider{}}, 1, journal);
    s.generators.push_back(
        std::make_unique<ScriptGenerator>("g", journal, wishing([](std::uint64_t) { return sim::NextBlock{}; }), true));
    // Outputs observe after each block: the same field at the block itself.
    std::vector<std::string> after;
    while (true) {
      auto step = s.next();
      ASSERT_TRUE(step) << step.error().alternate();
      if (!*step) break;
      // The lookup is dereferenced unchecked, which relies on the consumer built above having
      // required this field, so that the outputs hold it.
      after.push_back((*step)->observables.find(counter_field())->to_string());
    }
    const auto text = [](std::uint64_t b) { return std::to_string(b); };
    // The case for 0 is needed because 0 - 1 would wrap to the largest block number.
    const std::uint64_t before = start == 0 ? 0 : start - 1;
    EXPECT_EQ(journal->observed, (std::vector<std::uint64_t>{before, start, start + 1}));
    EXPECT_EQ(journal->observed_values, (std::vector{text(before), text(start), text(start + 1)}));
    EXPECT_EQ(after, (std::vector{text(start), text(start + 1), text(start + 2)}));
  }
}

TEST(RunLoop, AFailedRequestIsSkippedAndTheOthersRun) {
  auto journal = std::make_shared<Journal>();
  // Start and stop are the same block, and both ends belong to the period, so this run makes
  // exactly one step.
  Simulator s = simulator({0, 0, sim::SimulationBlockProvider{}}, 1, journal);
  s.generators.push_back(std::make_unique<ScriptGenerator>(
      "g", journal, [](std::uint64_t) -> sim::Result<std::optional<sim::GeneratorBatch>> {
        std::vector<sim::TxRequest> requests;
        // The three orders are equal, so the requests run in the sequence given here and "fail"
        // sits between the other two. That "last" is still executed shows the failure did not end
        // the block.
        requests.push_back(request("first", 0));
        requests.push_back(request("fail", 0));
        requests.push_back(request("last", 0));
        return sim::GeneratorBatch{std::move(requests), std::nullopt};
      }));
  EXPECT_EQ(outputs(s), std::vector<std::uint64_t>{0});
  EXPECT_EQ(journal->executed, (std::vector<std::string>{"first", "last"}));
}

// What the host keeps when user code raises an interrupt inside a callback: the
// installed check reports it until the host takes it.
bool interrupt_kept = false;

// Holds the process-wide interrupt check for one test. The flag is cleared before the check is
// installed, so a value left by an earlier test is not reported, and the destructor removes the
// check so later tests run without it.
class InstalledInterruptCheck {
 public:
  InstalledInterruptCheck() {
    interrupt_kept = false;
    install_interrupt_check([] { return interrupt_kept; });
  }
  ~InstalledInterruptCheck() { install_interrupt_check(nullptr); }
};

// Observing block 100 fails after its request was executed, once with an ordinary error and once
// with an interrupt pending. In both cases the block moves on to 101 so that its request does not
// run twice; they differ in whether the output of 100 is still to come.
TEST(RunLoop, AnObservationFailingAfterTheRequestsRanMovesOnAndAnInterruptedOneIsOwed) {
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted);
    const InstalledInterruptCheck check;
    auto journal = std::make_shared<Journal>();
    Simulator s = simulator({100, 101, sim::SimulationBlockProvider{}}, 1, journal, 100,
                            [interrupted] { interrupt_kept = interrupted; });
    // The generator here needs no observations, so this setting asks for the one that is to fail.
    s.collect_all_observables = true;
    s.generators.push_back(std::make_unique<ScriptGenerator>(
        "g", journal, [](std::uint64_t block) -> sim::Result<std::optional<sim::GeneratorBatch>> {
          std::vector<sim::TxRequest> requests;
          requests.push_back(request("at " + std::to_string(block), 0));
          return sim::GeneratorBatch{std::move(requests), std::nullopt};
        }));
    auto failed = s.next();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "cannot observe");
    // Already past block 100 in both variants, even when its output is still owed; the owed output
    // is therefore tracked apart from the current block.
    EXPECT_EQ(s.current_block, 101u);
    interrupt_kept = false;  // the host raised it
    // Interrupted, block 100's output comes next, from the state its requests left;
    // an ordinary error was that step's outcome.
    const std::vector<std::uint64_t> rest =
        interrupted ? std::vector<std::uint64_t>{100, 101} : std::vector<std::uint64_t>{101};
    // Taken after the failure, so the copy has to carry the owed output too. Its protocol's
    // `fail_at_` is already spent, and observing block 100 in the copy succeeds.
    Simulator copy = clone(s);
    EXPECT_EQ(outputs(copy), rest);
    EXPECT_EQ(outputs(s), rest);
    // "at 101" appears twice because the copy and the original both run block 101 into the shared
    // journal. "at 100" appears once: the owed output was made without executing the block's
    // request again.
    EXPECT_EQ(journal->executed, (std::vector<std::string>{"at 100", "at 101", "at 101"}));
  }
}

// Three calls matter here: the first fails and leaves the output of block 100 owed, the second
// throws because the interrupt is still pending, and the run after that must still begin with 100.
TEST(RunLoop, AnInterruptThrownWhileAnOutputIsOwedKeepsItOwed) {
  const InstalledInterruptCheck check;
  auto journal = std::make_shared<Journal>();
  Simulator s = simulator({100, 101, sim::SimulationBlockProvider{}}, 1, journal, 100, [] { interrupt_kept = true; });
  s.collect_all_observables = true;
  ASSERT_FALSE(s.next());
  EXPECT_THROW((void)s.next(), Interrupted);  // still kept: nothing is begun
  interrupt_kept = false;
  EXPECT_EQ(outputs(s), (std::vector<std::uint64_t>{100, 101}));
}

// The counterpart of a failure after the requests: here nothing of the block has happened yet, so
// the run stays where it is and the block can be processed again.
TEST(RunLoop, AFailureBeforeTheRequestsRanRetriesTheBlock) {
  auto journal = std::make_shared<Journal>();
  // The failure is set at 99, the block before the start, because that is the block whose
  // observations a consumer is lent at 100. The generator below must be a consumer for block 99 to
  // be observed.
  Simulator s = simulator({100, 100, sim::SimulationBlockProvider{}}, 1, journal, 99);
  s.generators.push_back(
      std::make_unique<ScriptGenerator>("g", journal, wishing([](std::uint64_t) { return sim::NextBlock{}; }), true));
  auto failed = s.next();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "cannot observe");
  // Unlike a failed output, this failure leaves the current block unchanged, and the generator was
  // not asked.
  EXPECT_EQ(s.current_block, 100u);
  EXPECT_TRUE(journal->processed.empty());
}

TEST(RunLoop, CollectsTheSeriesOfEveryOutput) {
  auto journal = std::make_shared<Journal>();
  Simulator s = simulator({10, 30, sim::SimulationBlockProvider{}}, 10, journal);
  s.collect_all_observables = true;
  // Drives the run to its end by itself: outputs at 10, 20 and 30 give one column with three
  // points.
  auto series = s.collect_metric_series();
  ASSERT_TRUE(series) << series.error().alternate();
  ASSERT_EQ(series->size(), 1u);
  const SeriesColumn& column = *series->find(counter_field());
  ASSERT_EQ(column.size(), 3u);
  // A column's point is first turned into a step index and then into a block. Point 2 belongs to
  // step 2, whose block is 30, and its value is the same number because the protocol reports its
  // block.
  EXPECT_EQ(series->blocks()[column.step_of(2)], 30u);
  EXPECT_EQ(column.value(2), 30.0);

  auto named = series_output(*series, s.time, s.shared_state.parameters);
  ASSERT_FALSE(named);  // the test field is in no registry
}

// Steps whose fields come and go and change places still append each value to its
// own field's series, the series in the order their fields first came.
TEST(SeriesAccumulation, FieldsThatMoveBetweenStepsKeepTheirOwnSeries) {
  const auto field = [](const char* name) {
    return fields::SimulationField(fields::BaseField{fields::DynField::make<testing::NamedField>(name)});
  };
  // The index of a row is its block. "a" comes in rows 0 to 3, "b" in 0 to 3 and 5, "c" in row 2
  // alone, and row 4 is empty. Although "c" stands first in row 2, its column comes third, because
  // "a" and "b" were seen earlier.
  const std::vector<std::vector<const char*>> steps{{"a", "b"}, {"a", "b"}, {"c", "a", "b"}, {"b", "a"}, {}, {"b"}};
  MetricSeries series;
  for (std::size_t block = 0; block < steps.size(); ++block) {
    StepObservations step;
    step.block = block;
    for (const char* name : steps[block])
      step.observables.insert(field(name), Decimal(static_cast<std::int64_t>(block)));
    series.append(step);
  }
  const std::vector<std::pair<const char*, std::vector<std::uint64_t>>> expected{
      {"a", {0, 1, 2, 3}}, {"b", {0, 1, 2, 3, 5}}, {"c", {2}}};
  ASSERT_EQ(series.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [name, blocks] = expected[i];
    // Taken by position rather than looked up by field, so the order of the columns is tested too.
    const SeriesColumn& column = series.columns()[i];
    EXPECT_EQ(column.field, field(name));
    std::vector<std::uint64_t> got_blocks;
    for (std::size_t k = 0; k < column.size(); ++k) {
      got_blocks.push_back(series.blocks()[column.step_of(k)]);
      // The value stored at a step was its block number, so a point attached to the wrong step
      // shows up as a mismatch.
      EXPECT_EQ(column.value(k), static_cast<double>(got_blocks.back())) << name;
    }
    EXPECT_EQ(got_blocks, blocks) << name;
  }
}

// Every step's block is kept once; a field reported at every step since its first
// keeps one double a point in a column reserved for the steps announced, and only a
// field that skips a step writes its steps out.
TEST(SeriesAccumulation, OneBlockPerStepAndOneDoublePerPointReservedAhead) {
  const auto field = [](const char* name) {
    return fields::SimulationField(fields::BaseField{fields::DynField::make<testing::NamedField>(name)});
  };
  const std::vector<std::vector<const char*>> steps{{"a", "b"}, {"a", "b"}, {"b"}, {"a", "b"}};
  MetricSeries series;
  // Announced before the first append, so that the columns are created with room for the four
  // steps.
  series.expect_steps(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    StepObservations step;
    // Blocks start at 10 so that they differ from step indices: the steps written out for "a"
    // below are 0, 1 and 3, not 10, 11 and 13.
    step.block = 10 + i;
    for (const char* name : steps[i]) step.observables.insert_f64(field(name), 0.1 * static_cast<double>(i + 1));
    series.append(step);
  }
  EXPECT_EQ(series.blocks(), (std::vector<std::uint64_t>{10, 11, 12, 13}));
  const SeriesColumn& a = *series.find(field("a"));
  const SeriesColumn& b = *series.find(field("b"));
  EXPECT_EQ(a.steps, (std::vector<std::size_t>{0, 1, 3}));
  // No steps are written out for a field without gaps: its point k belongs to step k counted from
  // its first, so the indices can be derived.
  EXPECT_TRUE(b.steps.empty());
  EXPECT_EQ(b.values->capacity(), steps.size());
  EXPECT_EQ(*a.values, (std::vector<double>{0.1, 0.2, 0.4}));
  // Written as 0.1 * 3 and not 0.3, because the product in doubles is slightly above the double
  // nearest to 0.3, and the vectors are compared exactly.
  EXPECT_EQ(*b.values, (std::vector<double>{0.1, 0.2, 0.1 * 3, 0.4}));
}

// Steps laid out alike, as a source's successive observations are, go straight to
// their columns; a field that skipped a step keeps writing its steps out while the
// layout that follows stays.
TEST(SeriesAccumulation, StepsSharingALayoutAfterASkippedFieldKeepTheirSteps) {
  const auto field = [](const char* name) {
    return fields::SimulationField(fields::BaseField{fields::DynField::make<testing::NamedField>(name)});
  };
  // "a" is absent from row 2. From row 3 on the layout is the same again, but point 2 of "a"
  // belongs to step 3, so its steps must go on being recorded instead of being taken as equal to
  // the point's index.
  const std::vector<std::vector<const char*>> steps{{"a", "b"}, {"a", "b"}, {"b"}, {"a", "b"}, {"a", "b"}, {"a", "b"}};
  MetricSeries series;
  // Declared outside the loop and passed to each builder, which is how successive steps can share
  // one layout.
  fields::LayoutPtr kept;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    fields::ObservedValuesBuilder values(kept, steps[i].size());
    for (const char* name : steps[i]) values.insert_f64(field(name), static_cast<double>(i));
    StepObservations step;
    step.block = i;
    step.observables = std::move(values).finish();
    series.append(step);
  }
  const std::vector<std::pair<const char*, std::vector<std::uint64_t>>> expected{{"a", {0, 1, 3, 4, 5}},
                                                                                 {"b", {0, 1, 2, 3, 4, 5}}};
  for (const auto& [name, blocks] : expected) {
    const SeriesColumn& column = *series.find(field(name));
    std::vector<std::uint64_t> got;
    for (std::size_t k = 0; k < column.size(); ++k) {
      got.push_back(series.blocks()[column.step_of(k)]);
      EXPECT_EQ(column.value(k), static_cast<double>(got.back())) << name;
    }
    EXPECT_EQ(got, blocks) << name;
  }
}

// A field whose values come as decimals keeps them so until one comes as a double:
// the column then turns to doubles, every value reading as before, while the
// decimals earlier outputs share stay as they were. Steps laid out alike go the
// straight way, steps laid out afresh the other; both keep the same values.
TEST(SeriesAccumulation, AFieldTurningFromDecimalsToDoublesKeepsEveryValue) {
  const auto field = [](const char* name) {
    return fields::SimulationField(fields::BaseField{fields::DynField::make<testing::NamedField>(name)});
  };
  using Value = std::variant<Decimal, double>;
  // Two decimals come first, and the double 0.25 at index 2 makes the column turn. The decimal 2.5
  // after it must then be stored as a double in the same column.
  const std::vector<Value> values{*Decimal::from_str("0.1"), *Decimal::from_str("0.3333333333333333333333333333"), 0.25,
                                  *Decimal::from_str("2.5"), 1.0 / 3.0};
  // Gives the double a value should read back as: a decimal is converted, a double is taken
  // unchanged.
  const auto read = [](const Value& v) {
    return std::holds_alternative<double>(v) ? std::get<double>(v) : std::get<Decimal>(v).to_f64();
  };
  for (const bool laid_out_alike : {true, false}) {
    SCOPED_TRACE(laid_out_alike);
    MetricSeries series;
    fields::LayoutPtr kept;
    std::shared_ptr<const std::vector<Decimal>> shared;
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Taken just before the first double is appended, so it holds the two decimals gathered so
      // far. Keeping this pointer stands for an earlier output that still shares them.
      if (i == 2) shared = series.find(field("a"))->decimals;
      StepObservations step;
      step.block = i;
      if (laid_out_alike) {
        fields::ObservedValuesBuilder built(kept, 2);
        if (const auto* d = std::get_if<Decimal>(&values[i]))
          built.insert(field("a"), *d);
        else
          built.insert_f64(field("a"), std::get<double>(values[i]));
        // A second field that is a double from the start, so the turning of "a" happens beside a
        // column that must not be disturbed.
        built.insert_f64(field("b"), static_cast<double>(i));
        step.observables = std::move(built).finish();
      } else {
        if (const auto* d = std::get_if<Decimal>(&values[i]))
          step.observables.insert(field("a"), *d);
        else
          step.observables.insert_f64(field("a"), std::get<double>(values[i]));
        step.observables.insert_f64(field("b"), static_cast<double>(i));
      }
      series.append(step);
    }
    const SeriesColumn& a = *series.find(field("a"));
    ASSERT_EQ(a.size(), values.size());
    // After the turn the column has no decimals left; its values, old and new, are read as
    // doubles.
    EXPECT_EQ(a.decimals, nullptr);
    for (std::size_t k = 0; k < values.size(); ++k) {
      EXPECT_EQ(a.value(k), read(values[k])) << k;
      EXPECT_EQ(a.step_of(k), k);
    }
    ASSERT_NE(shared, nullptr);
    // Still two entries: the turn made new storage for the doubles and neither extended nor
    // emptied the shared decimals.
    ASSERT_EQ(shared->size(), 2u);
    EXPECT_TRUE((*shared)[0].identical(std::get<Decimal>(values[0])));
    EXPECT_TRUE((*shared)[1].identical(std::get<Decimal>(values[1])));
    EXPECT_EQ(series.find(field("b"))->size(), values.size());
  }
}

// The mem pool's order: generators by id, then requests by order (total order of
// doubles), then by position in their own batch.
TEST(MemPoolFill, ExecutionOrderAcrossGenerators) {
  using Batch = std::vector<std::pair<const char*, double>>;
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Batch>> generators;  // in list order
    std::vector<std::string> order;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The expected lists follow the request's order first, then its position in its own batch, then
  // the generator's id. With four orders of 0, a0 and b0 are both at position 0 and so precede a1
  // and b1. The doubles have a total order, in which -0.0 comes before 0.0 and the two NaNs lie at
  // opposite ends.
  const std::vector<Case> cases = {
      {"ids ascending", {{"b", {{"b0", 0}}}, {"a", {{"a0", 0}}}}, {"a0", "b0"}},
      {"a prefix first", {{"ab", {{"ab0", 0}}}, {"a", {{"a0", 0}}}}, {"a0", "ab0"}},
      {"equal orders interleave",
       {{"a", {{"a0", 0}, {"a1", 0}}}, {"b", {{"b0", 0}, {"b1", 0}}}},
       {"a0", "b0", "a1", "b1"}},
      {"a later lower order first", {{"a", {{"a0", 1}, {"a1", 1}, {"a2", 0}}}}, {"a2", "a0", "a1"}},
      {"orders",
       {{"a", {{"three", 3}, {"zero", 0}}}, {"b", {{"minus five", -5}, {"two and a half", 2.5}}}},
       {"minus five", "zero", "two and a half", "three"}},
      {"signed zeros and NaNs",
       {{"a", {{"nan", nan}, {"zero", 0.0}}}, {"b", {{"minus zero", -0.0}, {"minus nan", -nan}}}},
       {"minus nan", "minus zero", "zero", "nan"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto journal = std::make_shared<Journal>();
    std::vector<sim::TxGeneratorPtr> generators;
    for (const auto& [id, batch] : c.generators)
      generators.push_back(std::make_unique<ScriptGenerator>(
          id, journal, [batch](std::uint64_t) -> sim::Result<std::optional<sim::GeneratorBatch>> {
            std::vector<sim::TxRequest> requests;
            for (const auto& [source, order] : batch) requests.push_back(request(source, order));
            return sim::GeneratorBatch{std::move(requests), std::nullopt};
          }));
    SharedState state = testing::empty_shared_state();
    const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
    sim::LegacySimulatorMemPool pool;
    // Put into the pool beforehand and absent from the expected orders: fill() replaces what the
    // pool held rather than adding to it.
    pool.tx.push_back(request("left over", 0));
    auto wish = fill(pool, generators, sim::ClockReading(time, 0), state, ObserverOutputs{});
    ASSERT_TRUE(wish);
    std::vector<std::string> order;
    for (const auto& r : pool.tx) order.emplace_back(r.source.as_str());
    EXPECT_EQ(order, c.order);
  }
}

// A failing generator does not stop the others; their requests go back to them, to be
// handed out again when the block is processed again, and the pool stays empty.
TEST(MemPoolFill, AFailingGeneratorGivesTheOthersRequestsBackAndTheEarliestWishIsKept) {
  // Fills the same pool twice, first with three generators that succeed and then with a fourth
  // that fails, so the second call also meets the request the first one left there.
  auto journal = std::make_shared<Journal>();
  std::vector<sim::TxGeneratorPtr> generators;
  generators.push_back(std::make_unique<ScriptGenerator>(
      "a", journal, [](std::uint64_t) -> sim::Result<std::optional<sim::GeneratorBatch>> {
        std::vector<sim::TxRequest> requests;
        requests.push_back(request("a0", 0));
        return sim::GeneratorBatch{std::move(requests), 40};
      }));
  generators.push_back(std::make_unique<ScriptGenerator>(
      "b", journal,
      [](std::uint64_t) -> sim::Result<std::optional<sim::GeneratorBatch>> { return sim::GeneratorBatch{{}, 30}; }));
  generators.push_back(std::make_unique<ScriptGenerator>(
      "c", journal, [](std::uint64_t) -> sim::Result<std::optional<sim::GeneratorBatch>> { return std::nullopt; }));
  SharedState state = testing::empty_shared_state();
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  sim::LegacySimulatorMemPool pool;
  auto wish = fill(pool, generators, sim::ClockReading(time, 0), state, ObserverOutputs{});
  ASSERT_TRUE(wish);
  // The wishes are 40, 30 and none. The smallest is kept, and a generator that returns no batch
  // does not count as a wish.
  EXPECT_EQ(*wish, sim::NextBlock(30));

  generators.push_back(std::make_unique<ScriptGenerator>(
      "Z", journal, [](std::uint64_t) -> sim::Result<std::optional<sim::GeneratorBatch>> {
        return std::unexpected(sim::ErrorReport::msg("broken"));
      }));
  auto failed = fill(pool, generators, sim::ClockReading(time, 0), state, ObserverOutputs{});
  ASSERT_FALSE(failed);
  ASSERT_NE(failed.error().simulator_error(), nullptr);
  // One error for the one generator that failed; the errors are gathered in a list rather than
  // reported as the first one met.
  EXPECT_EQ(failed.error().simulator_error()->errors().size(), 1u);
  EXPECT_TRUE(pool.tx.empty());
  // A single "a0": the second call's batch went back to its generator, while the "a0" still in the
  // pool from the first call was dropped without being handed back.
  EXPECT_EQ(journal->taken_back, std::vector<std::string>{"a0"});
}

}  // namespace
}  // namespace kvq::engine
