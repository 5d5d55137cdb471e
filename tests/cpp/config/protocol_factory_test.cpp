// Protocol factories checked against their own schemas before they build, the
// build step over a document's entries, and the pool factory's intake.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "kvq/config/protocol_factory.hpp"
#include "kvq/config/uniswap_v3_intake.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/json.hpp"

namespace kvq::config {
namespace {

// A text that does not parse marks the test as failed but lets it go on with a default value.
// EXPECT is used because gtest's ASSERT macros return without a value and so do not fit a function
// that returns one.
serial::Value json(std::string_view text) {
  auto value = serial::read_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : serial::Value();
}

// Compact text keeps the keys in the order the value holds them, so comparing texts checks order
// as well as content.
std::string text_of(const serial::Value& value) { return *serial::write_json(value, serial::JsonStyle::Compact); }

// Records what it was asked to build; its schemas are given.
class RecordingFactory final : public ProtocolFactory {
 public:
  struct Call {
    std::string common;
    bool is_backtest;
    std::string entry;
  };

  // The two default schemas and the fixed back-test one each require a different key: `pools`,
  // `numeraire` and `replay`. Which value passes therefore tells which schema it met. The id is
  // dereferenced unchecked and must be a valid identifier.
  explicit RecordingFactory(std::string_view id, ObtainedSchema simulation = json(R"({"required": ["pools"]})"),
                            ObtainedSchema common = json(R"({"required": ["numeraire"]})"))
      : id_(*core::Identifier::create(id)), simulation_(std::move(simulation)), common_(std::move(common)) {}

  std::string debug_text() const override { return "RecordingFactory"; }
  std::expected<serial::Value, serial::Error> write(const serial::WriteContext&) const override {
    return serial::Value::null();
  }
  const core::Identifier& id() const override { return id_; }
  ObtainedSchema simulation_schema() const override { return simulation_; }
  ObtainedSchema backtest_schema() const override { return json(R"({"required": ["replay"]})"); }
  ObtainedSchema common_schema() const override { return common_; }
  std::expected<FactoryOutput, ErrorChain> build(FactoryContext&, serial::Value common, bool is_backtest,
                                                 serial::Value entry) const override {
    // Values are kept as text at the time of the call. The output is empty and no error is
    // returned, so a failure seen by a test comes from the steps before `build`.
    calls.push_back(Call{text_of(common), is_backtest, text_of(entry)});
    return FactoryOutput{};
  }

  // Mutable because `build` is const. Calls add up over the life of the factory, so a test that
  // builds more than once has to count from the earlier total.
  mutable std::vector<Call> calls;

 private:
  core::Identifier id_;
  ObtainedSchema simulation_;
  ObtainedSchema common_;
};

// The build functions need a context to pass on, but RecordingFactory ignores it, so an empty one
// will do.
struct NoContext final : FactoryContext {};

// The values reach `build` unchanged: keys in their order, none added.
TEST(CheckConfigTest, BuildsFromTheValuesAsChecked) {
  RecordingFactory factory("fake");
  NoContext context;
  // The schemas ask only for `numeraire` and `pools`, so `z`, `a` and `extra` pass as keys they do
  // not mention. Writing `z` before `a` would reveal any sorting on the way, and the null in
  // `extra` any dropping of nulls.
  auto built = check_config(factory, context, json(R"({"numeraire": "USDC", "z": 1, "a": 2})"), false,
                            json(R"({"pools": [], "extra": null})"));
  ASSERT_TRUE(built) << built.error().to_string();
  ASSERT_EQ(factory.calls.size(), 1u);
  EXPECT_EQ(factory.calls[0].common, R"({"numeraire":"USDC","z":1,"a":2})");
  EXPECT_FALSE(factory.calls[0].is_backtest);
  EXPECT_EQ(factory.calls[0].entry, R"({"pools":[],"extra":null})");
}

// Every failure names the factory, keeps the cause beneath, and builds nothing.
TEST(CheckConfigTest, FailuresNameTheFactoryAndBuildNothing) {
  struct Case {
    const char* what;
    ObtainedSchema simulation;
    ObtainedSchema common;
    const char* common_value;
    bool is_backtest;
    const char* entry;
    const char* cause_starts_with;
  };
  // In the back-test case the simulation schema is `{}`, which accepts anything, so the failure
  // can come only from the factory's fixed back-test schema, whose `replay` the entry lacks.
  const Case cases[] = {
      // The common section goes first; the entry is not looked at.
      {"common", json("{}"), json(R"({"required": ["numeraire"]})"), "{}", false, "7",
       "> error required This property is required "},
      {"entry", json(R"({"required": ["pools"]})"), json("{}"), "{}", false, "{}",
       "> error required This property is required "},
      // A back-test entry meets the back-test schema, not the simulation one.
      {"back-test", json("{}"), json("{}"), "{}", true, R"({"pools": []})",
       "> error required This property is required "},
      // A factory that cannot give a schema is not taken to accept anything.
      {"no common schema", json("{}"), std::unexpected(ErrorChain("schema method raised")), "{}", false, "{}",
       "schema method raised"},
      {"no entry schema", std::unexpected(ErrorChain("not JSON")), json("{}"), "{}", false, "{}", "not JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingFactory factory("fake", c.simulation, c.common);
    NoContext context;
    auto built = check_config(factory, context, json(c.common_value), c.is_backtest, json(c.entry));
    ASSERT_FALSE(built);
    const std::vector<std::string>& messages = built.error().messages();
    // Exactly two messages: the line naming the factory, then the cause. The size is asserted
    // first because both are then read by index.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Protocol provided an invalid config for fake");
    // Only the start is compared, since a schema report goes on after these words with the place
    // of the failure.
    EXPECT_TRUE(messages[1].starts_with(c.cause_starts_with)) << messages[1];
    EXPECT_TRUE(factory.calls.empty());
  }
}

constexpr std::string_view kCommonPeriod =
    "version: 1.0.0\ncommon: {timestamp_start: 0, timestamp_end: 10, numeraire: USDC}\n";

// Joins the fixed head with one environment section; the head ends in a line feed, so the section
// has to begin as a top-level key. A document that does not read throws, which gtest reports as a
// failure of the calling test.
ConfigVersion document(std::string_view environment) {
  auto file = ConfigFile::from_yaml(std::string(kCommonPeriod) + std::string(environment));
  if (!file) throw std::runtime_error(file.error().text());
  return file->config;
}

// Entries go to their factories in document order, each with the written common
// section; the first entry without a factory ends the step.
TEST(BuildProtocolsFromConfigTest, EntriesGoToTheirFactoriesInDocumentOrder) {
  RecordingFactory a("a");
  RecordingFactory b("b");
  // The index holds the addresses of `a` and `b`, so both must outlive it and every build made
  // through it.
  const FactoryIndex factories{{"a", &a}, {"b", &b}};
  NoContext context;

  // The document names `b` before `a`, the reverse of the index, and each entry carries its own
  // number, so a mix-up between the factories would show in the recorded text.
  auto built = build_protocols_from_config(
      document("simulation_environment:\n  protocols_to_simulate: {b: {pools: [1]}, a: {pools: [2]}}\n"), factories,
      context);
  ASSERT_TRUE(built) << built.error().to_string();
  ASSERT_EQ(b.calls.size(), 1u);
  ASSERT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(b.calls[0].entry, R"({"pools":[1]})");
  // The common section is written back from the record that was read, not copied from the
  // document: `gas_fee_ccy`, which the head leaves out, arrives as null.
  EXPECT_EQ(a.calls[0].common, R"({"timestamp_start":0,"timestamp_end":10,"numeraire":"USDC","gas_fee_ccy":null})");

  // The same factories serve the back-test section. This entry has `replay` but no `pools`, so it
  // passes only if the back-test schema is the one applied.
  auto replay = build_protocols_from_config(
      document("backtest_environment:\n  protocols_to_replay: {a: {replay: []}}\n"), factories, context);
  ASSERT_TRUE(replay) << replay.error().to_string();
  ASSERT_EQ(a.calls.size(), 2u);
  EXPECT_TRUE(a.calls[1].is_backtest);

  // The entry without a factory stands in the middle on purpose: `a` before it is built, `b` after
  // it is not reached.
  auto missing = build_protocols_from_config(
      document("simulation_environment:\n  protocols_to_simulate: {a: {pools: []}, c: {}, b: {pools: []}}\n"),
      factories, context);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "simulation_environment.protocols_to_simulate.c: expected the id of a protocol factory added to the "
            "builder, `a` or `b`: Expected protocol kind c which does not exist");
  // The call for `a` made before the failure stands, giving 2 + 1 = 3, while `b` keeps its single
  // call from the first build. A failed step can thus leave earlier entries already built.
  EXPECT_EQ(a.calls.size(), 3u);
  EXPECT_EQ(b.calls.size(), 1u);
}

// Not JSON until FEE is replaced. The search is case-sensitive, so the key `fee_tier` is not taken
// for the placeholder.
constexpr std::string_view kCustomPool =
    R"({"pool_name": "weth_usdc", "symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": FEE,
        "initial_balance": {"amount": 1000, "unit": "token0"}})";

serial::Value custom_entry(std::string_view fee) {
  std::string pool(kCustomPool);
  // The fee goes in without quotes, so "0.003" becomes a JSON number; text that is no JSON value
  // would fail in `json`.
  pool.replace(pool.find("FEE"), 3, fee);
  return json(R"({"initial_state": {"custom_state": {"pools": [)" + pool + "]}}}");
}

// Reading, then the rules (the schema is `check_config`'s): each failure is worded by
// the step that found it.
TEST(UniswapV3IntakeTest, SimulationEntryIsCheckedReadAndHeldToItsRules) {
  auto entry = read_uniswap_v3_simulation_entry(custom_entry("0.003"));
  ASSERT_TRUE(entry) << entry.error().to_string();
  ASSERT_EQ(entry->initial_state.custom_state->pools.size(), 1u);

  auto negative = read_uniswap_v3_simulation_entry(custom_entry("-1"));
  ASSERT_FALSE(negative);
  // -1 reads well as a number and is refused only by the rules, so the text is a validation report
  // with its closing line feed. The path follows the record's fields: it has a `data` step that
  // the document does not write.
  EXPECT_EQ(negative.error().to_string(), "initial_state.custom_state.pools[0].data.fee_tier: lower than 0\n");

  auto misspelt = read_uniswap_v3_simulation_entry(json(R"({"initial_states": {}})"));
  ASSERT_FALSE(misspelt);
  // A reading failure is a chain printed with ": " between its parts: the place, the step that
  // failed, then the reader's own reason.
  EXPECT_EQ(misspelt.error().to_string(),
            "initial_states: Invalid JSON after validation: unknown field `initial_states`, expected `initial_state` "
            "or `random_generation_params`");

  // The schema leaves the names of parameter sets free; reading holds them to identifiers.
  auto unnamed = read_uniswap_v3_simulation_entry(json(
      R"({"initial_state": {}, "random_generation_params": {"pools": [{"pool_name": "p",
          "1mint": {"frequency": {"poisson": {"nb_of_users_to_simulate": 1}}}}]}})"));
  ASSERT_FALSE(unnamed);
  // Place, step and reason. The last is only counted, not compared, so its wording can change
  // without breaking this test.
  ASSERT_EQ(unnamed.error().messages().size(), 3u);
  EXPECT_EQ(unnamed.error().messages()[0], "random_generation_params.pools[0].1mint");
  EXPECT_EQ(unnamed.error().messages()[1], "Invalid JSON after validation");
}

TEST(UniswapV3IntakeTest, BacktestEntry) {
  auto pools = read_uniswap_v3_backtest_entry(
      json(R"({"pools": [{"pool_name": "p", "address": "0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f5640"}]})"));
  ASSERT_TRUE(pools) << pools.error().to_string();
  EXPECT_EQ(pools->pools.size(), 1u);

  auto no_address = read_uniswap_v3_backtest_entry(json(R"({"pools": [{"pool_name": "p"}]})"));
  ASSERT_FALSE(no_address);
  // When the address is at fault, what was expected there is put between the place and the step.
  EXPECT_EQ(no_address.error().to_string(),
            "pools[0].address: expected the pool's address, 0x and 40 hexadecimal digits: Invalid JSON after "
            "validation: missing field `address`");
}

// The schema takes any text as an address: one that does not read is named by its
// place in the document, the entry's own path in front, whichever entry holds it.
TEST(UniswapV3IntakeTest, AnAddressThatDoesNotReadIsNamedByItsPlace) {
  const std::string_view good = "0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f5640";
  // One digit fewer than `good`, 39 in place of 40. The odd count is what leads to the "odd number
  // of digits" reason below.
  const std::string_view short_by_one = "0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f564";
  const auto pools = [&](std::string_view second) {
    // Doubled braces are fmt's way to write a literal brace; the two single pairs take the
    // addresses. The first pool's address always reads, so the failure must be placed at
    // `pools[1]`.
    return fmt::format(R"({{"pools": [{{"pool_name": "a", "address": "{}"}}, {{"pool_name": "b", "address": "{}"}}]}})",
                       good, second);
  };
  // The second argument is the entry's path in the whole document and is put in front of the place
  // found inside the entry.
  auto replayed =
      read_uniswap_v3_backtest_entry(json(pools(short_by_one)), "backtest_environment.protocols_to_replay.v3");
  ASSERT_FALSE(replayed);
  EXPECT_EQ(replayed.error().to_string(),
            "backtest_environment.protocols_to_replay.v3.pools[1].address: expected the pool's address, 0x and 40 "
            "hexadecimal digits: Invalid JSON after validation: odd number of digits");

  // With an empty path in front, the place starts at the entry itself, with no leading dot. "zz"
  // has an even number of characters, so it gets past the odd-count reason and is refused for its
  // length, before its letters are reported as no hexadecimal digits.
  auto simulated =
      read_uniswap_v3_simulation_entry(json(R"({"initial_state": {"historical_state": )" + pools("0xzz") + "}}"), "");
  ASSERT_FALSE(simulated);
  EXPECT_EQ(simulated.error().to_string(),
            "initial_state.historical_state.pools[1].address: expected the pool's address, 0x and 40 hexadecimal "
            "digits: Invalid JSON after validation: invalid string length");
}

}  // namespace
}  // namespace kvq::config
