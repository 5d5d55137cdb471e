// The saved form of a simulator: written and read back to the same bytes, keys in any
// order or unknown, every key required, the nine-value array, and the two spellings
// of a base-field source.
#include "kvq/engine/run/simulator_codec.hpp"
#include "kvq/engine/run/simulator_debug.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/mem_pool.hpp"

#include "engine/agent_fixture.hpp"
#include "engine/shared_state_fixture.hpp"

namespace kvq::engine {
namespace {

using ::testing::StartsWith;

// What an interrupt left owed in the saved simulator: the output of block 135 (an
// observation block, as every seventh from 100 is), or the requests of block 138 (one
// in the mem pool).
enum class Owed { Output, Requests };

Simulator saved_simulator(Owed owed = Owed::Output) {
  Simulator s{.observe_all_interval = 7,
              .collect_all_observables = true,
              .time = {100, 200, sim::SimulationBlockProvider{}},
              .shared_state = testing::empty_shared_state(),
              .current_block = 140};
  if (owed == Owed::Output) {
    s.owed_output = 135;
  } else {
    s.owed_requests = 138;
    s.mem_pool.tx.emplace_back(testing::id_of("pool"), core::ArcStr("alice"), sim::address_from_name("alice"), 1.0,
                               std::make_unique<sim::GenericPayload>(testing::ident("swap"), serial::Value::map()));
  }
  std::vector<Agent> agents;
  agents.push_back(testing::agent("alice", {}));
  s.generators.push_back(std::make_unique<CoreObservables>(std::move(agents)));
  const auto all = *core::IdentifierOrAddr::from_str("all");
  s.observable_mapping.insert_or_assign(
      all, {ObservableSource{ObservableSource::Generator{0}}, ObservableSource{ObservableSource::Protocol{all}},
            ObservableSource{ObservableSource::BaseField{}}});
  const fields::SimulationField holding = fields::AgentProtocolField{
      fields::DynField::make<fields::AgentAnyProtocolField>(
          fields::AgentAnyProtocolField::figure(fields::AgentAnyProtocolField::Kind::TotalHolding)),
      all, core::ArcStr("alice")};
  const fields::SimulationField net = fields::AgentProtocolField{
      fields::DynField::make<fields::AgentAnyProtocolField>(
          fields::AgentAnyProtocolField::figure(fields::AgentAnyProtocolField::Kind::NetPosition)),
      all, core::ArcStr("alice")};
  s.aggregations.insert_or_assign(holding, {net});
  return s;
}

std::string json(const Simulator& s) { return *serial::to_json(s); }

// The saved simulator owing the requests of block 138, whose mem pool holds one request
// of each order given, in that sequence.
std::string owed_with_orders(std::initializer_list<double> orders) {
  Simulator s = saved_simulator(Owed::Requests);
  s.mem_pool.tx.clear();
  for (const double order : orders)
    s.mem_pool.tx.emplace_back(testing::id_of("pool"), core::ArcStr("alice"), sim::address_from_name("alice"), order,
                               std::make_unique<sim::GenericPayload>(testing::ident("swap"), serial::Value::map()));
  return json(s);
}

serial::Value value_of(const std::string& text) { return *serial::from_json<serial::Value>(text); }

std::string read_error(const std::string& text) {
  auto read = serial::from_json<Simulator>(text);
  return read ? "read" : read.error().text();
}

TEST(SimulatorCodec, WritesAndReadsBackTheSameBytes) {
  for (const Owed owed : {Owed::Output, Owed::Requests}) {
    SCOPED_TRACE(owed == Owed::Output ? "an output owed" : "requests owed");
    const Simulator s = saved_simulator(owed);
    const std::string text = json(s);
    EXPECT_THAT(text, StartsWith(R"({"observe_all_interval":7,"collect_all_observables":true,"time":{)"));
    EXPECT_NE(text.find(R"("observable_mapping":{"all":[{"Generator":0},{"Protocol":"all"},"BaseField"]})"),
              std::string::npos);
    auto back = serial::from_json<Simulator>(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(json(*back), text);
    EXPECT_EQ(back->current_block, 140u);
    EXPECT_EQ(back->owed_output, owed == Owed::Output ? std::optional<std::uint64_t>(135) : std::nullopt);
    EXPECT_EQ(back->owed_requests, owed == Owed::Requests ? std::optional<std::uint64_t>(138) : std::nullopt);
    EXPECT_EQ(back->mem_pool.tx.size(), owed == Owed::Requests ? 1u : 0u);
    EXPECT_EQ(back->aggregations.size(), 1u);
    EXPECT_EQ(json(clone(*back)), text);
  }
}

// Every rule between steps is held on reading: a document breaking one is refused,
// naming the field and the block, rather than read into a run that would hand out a
// block twice or go back in time, end at once or fail every step, make a step past the
// end or at a block that is not observed, make an output before its block's requests
// ran, run requests that are not there, or run them out of their order.
TEST(SimulatorCodec, ADocumentBreakingTheRulesOfOwedWorkIsRefused) {
  const std::string owed_requests = json(saved_simulator(Owed::Requests));
  const std::string owed_output = json(saved_simulator(Owed::Output));
  const auto with = [](const std::string& saved, std::string_view from, std::string_view to) {
    std::string document = saved;
    const std::size_t at = document.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) document.replace(at, from.size(), to);
    return document;
  };
  const auto requests_at = [&](std::string_view block) {
    return with(owed_requests, R"("owed_requests":138)", R"("owed_requests":)" + std::string(block));
  };
  const auto output_at = [&](std::string_view block) {
    return with(owed_output, R"("owed_output":135)", R"("owed_output":)" + std::string(block));
  };
  const auto current_at = [&](const std::string& saved, std::string_view block) {
    return with(saved, R"("current_block":140)", R"("current_block":)" + std::string(block));
  };
  // Every block observed: the run goes from each block to the next one.
  const auto every_block = [&](const std::string& saved) {
    return with(saved, R"("observe_all_interval":7)", R"("observe_all_interval":1)");
  };
  const std::string pool = *serial::to_json(saved_simulator(Owed::Requests).mem_pool);
  struct Case {
    const char* name;
    std::string document;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"requests owed, none in the mem pool", with(owed_requests, pool, R"({"tx":[]})"),
       "`owed_requests` names block 138 but `mem_pool` holds no request"},
      {"requests and an output owed", with(owed_requests, R"("owed_output":null)", R"("owed_output":139)"),
       "`owed_output` (block 139) and `owed_requests` (block 138) are both set: an output is owed only once its "
       "block's requests all ran"},
      {"requests owed at the current block", requests_at("140"),
       "`owed_requests` names block 140, not before `current_block` 140: only a processed block owes work"},
      {"requests owed past the current block", requests_at("150"),
       "`owed_requests` names block 150, not before `current_block` 140"},
      {"requests owed before the start", requests_at("99"),
       "`owed_requests` names block 99, before the period's start block 100"},
      {"requests owed after the stop", requests_at("201"),
       "`owed_requests` names block 201, after the period's stop block 200"},
      {"an output owed at a block that is not observed", output_at("139"),
       "`owed_output` names block 139, not an observation block: one lies every 7 blocks from the start block 100"},
      {"an output owed with no observation block",
       with(owed_output, R"("observe_all_interval":7)", R"("observe_all_interval":0)"),
       "`owed_output` names block 135, but `observe_all_interval` 0 makes no block an observation block"},
      {"an output owed at a block not processed yet", output_at("142"),
       "`owed_output` names block 142, not before `current_block` 140: only a processed block owes work"},
      {"an output owed after the period's end", output_at("205"),
       "`owed_output` names block 205, after the period's stop block 200"},
      {"an output owed before the start", output_at("93"),
       "`owed_output` names block 93, before the period's start block 100"},
      {"the current block past the end of the period", current_at(owed_output, "202"),
       "`current_block` names block 202, after block 201 where the period's run ends (stop block 200)"},
      {"the current block before the start", current_at(owed_requests, "99"),
       "`current_block` names block 99, before the period's start block 100"},
      {"an output owed one block before the last processed one",
       with(every_block(owed_output), R"("owed_output":135)", R"("owed_output":138)"),
       "`owed_output` names block 138, but from it the run moves on to observation block 139 at the latest, not to "
       "`current_block` 140: only the last processed block owes work"},
      {"requests owed two blocks before the last processed one",
       every_block(with(owed_requests, R"("owed_requests":138)", R"("owed_requests":137)")),
       "`owed_requests` names block 137, but from it the run moves on to observation block 138 at the latest"},
      {"an output owed an interval before the last observation block", output_at("128"),
       "`owed_output` names block 128, but from it the run moves on to observation block 135 at the latest"},
      {"requests owed before an observation block the run has passed", requests_at("134"),
       "`owed_requests` names block 134, but from it the run moves on to observation block 135 at the latest"},
      {"owed requests out of order", owed_with_orders({1.0, 2.0, 0.5}),
       "`mem_pool` is out of execution order: its request 3 of 3 (`order` 0.5) follows one of `order` 2; owed "
       "requests run by ascending `order`"},
      {"a non-finite order between finite ones", owed_with_orders({1.0, INFINITY, 2.0}),
       "`mem_pool` is out of execution order: its request 3 of 3 (`order` 2) follows one of `order` nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(read_error(c.document), StartsWith(c.error));
  }
}

// What the engine leaves between steps at the edges of the rules reads back: the run
// ended after the stop block, an output owed from the last observation block before
// it, a period that ends before it starts, owed requests of equal orders and of
// orders that JSON writes as null (read back as NaN, first or last).
TEST(SimulatorCodec, ADocumentAtTheEdgesOfTheRulesReadsBack) {
  const Simulator ended = [] {
    Simulator s = saved_simulator(Owed::Output);
    s.current_block = 201;
    s.owed_output = 198;
    return s;
  }();
  const Simulator empty_period = [] {
    Simulator s = saved_simulator(Owed::Output);
    s.time.stop_block = 50;
    s.current_block = 100;
    s.owed_output.reset();
    return s;
  }();
  for (const std::string& document :
       {json(ended), json(empty_period), owed_with_orders({1.0, 1.0, 2.0}),
        owed_with_orders({-INFINITY, -0.0, 0.0, 3.0, INFINITY, NAN}), owed_with_orders({NAN, NAN})}) {
    SCOPED_TRACE(document);
    auto read = serial::from_json<Simulator>(document);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(json(*read), document);
  }
}

// Requests in the mem pool that nobody owes are what a step that failed before its
// requests ran left in earlier releases (the generators had taken them back, to hand
// them out again): they are dropped, as those releases' next step dropped them.
TEST(SimulatorCodec, RequestsInTheMemPoolThatNobodyOwesAreDropped) {
  const std::string owed_requests = json(saved_simulator(Owed::Requests));
  for (const auto& [from, to] :
       {std::pair<std::string_view, std::string_view>{R"("owed_requests":138)", R"("owed_requests":null)"},
        {R"(,"owed_requests":138)", ""}}) {
    SCOPED_TRACE(to);
    std::string document = owed_requests;
    document.replace(document.find(from), from.size(), to);
    auto read = serial::from_json<Simulator>(document);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_TRUE(read->mem_pool.tx.empty());
    EXPECT_FALSE(read->owed_requests);
    EXPECT_FALSE(read->between_steps_fault());
  }
}

TEST(SimulatorCodec, ReadsKeysInAnyOrderAndRequiresEveryOne) {
  const std::string text = json(saved_simulator());
  // The first key moved last, an unknown one first.
  const std::string first = R"("observe_all_interval":7,)";
  ASSERT_EQ(text.find(first), 1u);
  const std::string reordered = R"({"comment":["ignored"],)" +
                                text.substr(1 + first.size(), text.size() - 2 - first.size()) +
                                R"(,"observe_all_interval":7})";
  auto read = serial::from_json<Simulator>(reordered);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(json(*read), text);

  std::string missing = text;
  missing.replace(missing.find(R"(,"aggregations":)"), std::string::npos, "}");
  EXPECT_THAT(read_error(missing), StartsWith("missing field `aggregations`"));

  std::string twice = text;
  twice.insert(1, R"("current_block":1,)");
  EXPECT_THAT(read_error(twice), StartsWith("duplicate field `current_block`"));
}

TEST(SimulatorCodec, ReadsTheNineValueArray) {
  const std::string text = json(saved_simulator());
  auto array = serial::to_json(saved_simulator(), serial::JsonStyle::Compact, {.form = serial::RecordForm::FieldArray});
  ASSERT_TRUE(array);
  auto read = serial::from_json<Simulator>(*array);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(json(*read), text);

  // Twelve values, the last three (the series history, an output and requests an
  // interrupt left owed) optional: older nine-, ten- and eleven-value arrays read.
  const serial::Value twelve = value_of(*array);
  ASSERT_EQ(twelve.size(), 12u);
  const auto items = twelve.items();
  for (const std::size_t kept : {std::size_t{9}, std::size_t{10}, std::size_t{11}}) {
    const serial::Value older_array = serial::Value::array({items.begin(), items.begin() + kept});
    auto older = serial::from_json<Simulator>(*serial::to_json(older_array));
    ASSERT_TRUE(older) << older.error().text();
    EXPECT_EQ(older->current_block, 140u);
    EXPECT_EQ(older->owed_output.has_value(), kept == 11);
    EXPECT_FALSE(older->owed_requests);
  }
  const serial::Value nine = serial::Value::array({items.begin(), items.begin() + 9});
  EXPECT_TRUE(serial::from_json<Simulator>(*serial::to_json(nine))->outputs.history.empty());
  const serial::Value eight = serial::Value::array({items.begin(), items.begin() + 8});
  EXPECT_THAT(read_error(*serial::to_json(eight)), StartsWith("invalid length 8, expected struct Simulator with"));
}

TEST(SimulatorCodec, DebugTextNamesTheNineFieldsInOrder) {
  const std::string text = debug_string(saved_simulator());
  EXPECT_THAT(text, StartsWith("Simulator { observe_all_interval: 7, collect_all_observables: true, time: "));
  std::size_t at = 0;
  for (const char* name : {"generators: [CoreObservables", "mem_pool: ",
                           "observable_mapping: {Identifier(\"all\"): [Generator(0), Protocol(Identifier(\"all\")), "
                           "BaseField]}",
                           "shared_state: ", "current_block: BlockNumber(140)", "aggregations: {AgentProtocolField"}) {
    const std::size_t found = text.find(name, at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found;
  }
  EXPECT_TRUE(text.ends_with("]} }")) << text;
}

TEST(SimulatorCodec, ABaseFieldSourceReadsFromEitherSpelling) {
  const auto source = [](const char* text) { return serial::from_json<ObservableSource>(text); };
  const ObservableSource base{ObservableSource::BaseField{}};
  EXPECT_EQ(*source(R"("BaseField")"), base);
  EXPECT_EQ(*source(R"({"BaseField": null})"), base);
  EXPECT_EQ(*source(R"({"Generator": 2})"), ObservableSource{ObservableSource::Generator{2}});
  EXPECT_FALSE(source(R"({"Protocol": "not an id!"})"));
  EXPECT_FALSE(source(R"({"Pool": 1})"));
}

}  // namespace
}  // namespace kvq::engine
