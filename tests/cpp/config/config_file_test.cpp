#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "config/golden_cases.hpp"
#include "kvq/config/config_file.hpp"
#include "kvq/lang/condition.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/factory/protocol_config.hpp"

namespace kvq::config {
namespace {

namespace ks = kvq::serial;

// The document as one JSON object: the version, then the sections in
// declaration order, the environment under its own key.
std::string document_json(const ConfigFile& file) {
  const ConfigVersion& c = file.config;
  ks::Value out = ks::Value::map();
  out.insert("version", ks::Value::text("1.0.0"));
  out.insert("common", ks::write_value(c.common));
  out.insert("agents", ks::write_value(c.agents));
  if (const auto* sim = std::get_if<SimulationEnv>(&c.simulation_or_backtest_environment))
    out.insert("simulation_environment", ks::write_value(*sim));
  else
    out.insert("backtest_environment", ks::write_value(std::get<BackTestEnv>(c.simulation_or_backtest_environment)));
  out.insert("spot", ks::write_value(c.spot));
  return ks::write_json(out).value();
}

std::pair<bool, std::string> read_document(const std::string& format, std::string_view text) {
  auto file = format == "yaml" ? ConfigFile::from_yaml(text) : ConfigFile::from_json(text);
  if (!file) return {false, file.error().text()};
  return {true, document_json(*file)};
}

TEST(ConfigFile, GoldenDocuments) { test::check_golden_cases("documents.cases", {{"ConfigFile", &read_document}}); }

// Every case that reads in one format reads equal in the other (the same
// written form): a JSON document is YAML too.
TEST(ConfigFile, JsonDocumentsReadEqualAsYaml) {
  for (const test::GoldenCase& c : test::read_golden_cases("documents.cases")) {
    if (c.format != "json" || !c.reads) continue;
    auto json = ConfigFile::from_json(c.document);
    auto yaml = ConfigFile::from_yaml(c.document);
    ASSERT_TRUE(json && yaml) << "line " << c.line;
    EXPECT_EQ(document_json(*json), document_json(*yaml)) << "line " << c.line;
  }
}

std::string example_document() {
  std::ifstream in(std::string(std::getenv("KVQ_FIXTURES")) + "/../../examples/simulation.yaml");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example a user starts from reads, equals its JSON twin, and holds what it
// promises: its period in timestamps, a custom WETH/USDC pool the factory reads,
// three agents whose conditions parse and whose actions are pool actions, and a
// GBM process on WETH/USDC.
TEST(ConfigFile, ExampleSimulationDocumentReads) {
  auto yaml = ConfigFile::from_yaml(example_document());
  ASSERT_TRUE(yaml) << yaml.error().text();
  auto json = ConfigFile::from_json(test::config_fixture("simulation.json"));
  ASSERT_TRUE(json) << json.error().text();
  EXPECT_EQ(document_json(*yaml), document_json(*json));

  const ConfigVersion& c = yaml->config;
  const auto& span = std::get<TimestampSpan>(c.common.form);
  EXPECT_EQ(span.timestamp_start.seconds(), 1680911891);
  EXPECT_EQ(span.timestamp_end.seconds(), 1680912503);

  const auto& env = std::get<SimulationEnv>(c.simulation_or_backtest_environment);
  const ks::Value* entry = env.protocols_to_simulate.find(core::Identifier::create("uniswap_v3").value());
  ASSERT_NE(entry, nullptr);
  auto v3 = ks::from_value<uniswap_v3::UniswapV3Protocol>(*entry);
  ASSERT_TRUE(v3) << v3.error().text();
  ASSERT_TRUE(v3->initial_state.custom_state);
  const auto& pool = v3->initial_state.custom_state->pools.at(0);
  EXPECT_EQ(pool.data.symbol_token0.as_str(), "WETH");
  EXPECT_EQ(pool.data.symbol_token1.as_str(), "USDC");

  ASSERT_EQ(c.agents.size(), 3U);
  int conditions = 0;
  auto check_actions = [&](const std::vector<Action>& actions) {
    for (const Action& a : actions) {
      EXPECT_EQ(a.protocol_id.as_str(), "weth_usdc");
      ks::ValueReader r(a.payload);
      auto action = uniswap_v3::read_user_or_raw(r);
      EXPECT_TRUE(action) << a.action_name.as_str() << ": " << action.error().text();
      if (!a.condition) continue;
      ++conditions;
      auto syntax = lang::RawCondition::check_syntax(a.condition->as_str());
      EXPECT_TRUE(syntax) << a.condition->as_str() << ": " << syntax.error().text();
    }
  };
  for (const Agent& agent : c.agents) {
    for (const TimedEvent& e : agent.strategy.timed_events) check_actions(e.body.actions);
    for (const ContinuousEvent& e : agent.strategy.continuous_events) check_actions(e.body.actions);
  }
  EXPECT_EQ(conditions, 3);

  ASSERT_TRUE(c.spot);
  ASSERT_EQ(c.spot->spot_list.size(), 1U);
  EXPECT_EQ(c.spot->spot_list[0].name.to_string(), "WETH/USDC");
  EXPECT_EQ(c.spot->spot_list[0].kind(), spot::Spot::Kind::Gbm);
}

}  // namespace
}  // namespace kvq::config
