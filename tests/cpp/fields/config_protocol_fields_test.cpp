// Every metric of the stored Uniswap v3 and Compound v2 documents, registered as
// a protocol would be: its name parses, renders to the same text, parses back to
// an equal field and survives every document form of a simulation field. Then
// the aggregation fields and mappings resolved against such a registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/fields/aggregation_field.hpp"
#include "kvq/fields/builtin_parser_configs.hpp"
#include "kvq/fields/config_field_parser.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/serial/io.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::fields;

// The token list is passed as one initialisation value, not one value per token. from_config
// answers with a pair of parsers: the first goes to the protocol's own slot of the registry and
// the second to its agent slot, each moved out because the registry takes ownership. A failed
// ASSERT returns from this helper alone, so the calling function carries on with the protocol left
// out.
void add_config(SimulatorRegistry& registry, std::string_view name, const ProtocolParserConfig& config,
                std::string_view tokens) {
  const std::vector<ks::Value> values{*ks::read_json(tokens)};
  auto parsers = ConfigFieldParser::from_config(config, values);
  ASSERT_TRUE(parsers) << parsers.error().to_string();
  ASSERT_TRUE(registry.add_protocol(name, std::make_unique<ConfigFieldParser>(std::move(parsers->first)),
                                    std::make_unique<ConfigFieldParser>(std::move(parsers->second))));
}

// The order of the token lists matters, since a parsed token is kept as its position: in pool WETH
// is 0 and USDC is 1, while in compound_v2 USDC is 0, DAI is 1 and WETH is 2. DAI is missing from
// pool on purpose of the token tests below.
SimulatorRegistry registry() {
  SimulatorRegistry r(std::make_unique<GlobalFieldParser>());
  add_config(r, "pool", *uniswap_v3_parser_config(), R"(["WETH", "USDC"])");
  add_config(r, "compound_v2", *compound_v2_parser_config(), R"(["USDC", "DAI", "WETH"])");
  EXPECT_TRUE(r.add_agent("agent1"));
  return r;
}

// The canonical text of a metric with every option given: tokens WETH, other texts p1.
std::string full_text(std::string_view prefix, const ProtocolParserFieldConfig& metric) {
  std::string text = std::string(prefix) + std::string(metric.symbol.as_str());
  std::string options;
  for (const auto& p : metric.parameters) {
    // WETH stands in both token lists of registry(), so one token value serves the metrics of
    // either protocol.
    const bool token = p.type == ConfigFieldParameterType::Token || p.type == ConfigFieldParameterType::OptionalToken;
    options += (options.empty() ? "" : ",") + std::string(p.name.as_str()) + "=\"" + (token ? "WETH" : "p1") + "\"";
  }
  // A metric without parameters must stay bare, because the result is compared with rendered text.
  // With a single token parameter, total_fees under the prefix pool. becomes
  // pool.total_fees:{token="WETH"}.
  return options.empty() ? text : text + ":{" + options + "}";
}

std::vector<std::string> every_builtin_name() {
  std::vector<std::string> names;
  // Both configs stay in locals for the whole loop, which holds nothing but addresses taken
  // through them.
  const auto uniswap = uniswap_v3_parser_config();
  const auto compound = compound_v2_parser_config();
  for (const auto& [scope, config] : {std::pair{"pool", &*uniswap}, std::pair{"compound_v2", &*compound}}) {
    for (const auto& m : config->protocol_metrics()) names.push_back(full_text(std::string(scope) + ".", m));
    // An agent metric carries the agent's name before the protocol's, as in
    // agent1.pool.total_fees, which sends it to the parser in the agent slot.
    for (const auto& m : config->agent_metrics()) names.push_back(full_text("agent1." + std::string(scope) + ".", m));
  }
  return names;
}

// Parsing has two stages: the text becomes a composed identifier, then the registry resolves that
// to a field. Both kinds of error are flattened to a string, so that a test can compare the
// message whichever stage refused.
std::expected<SimulationField, std::string> parse(const SimulatorRegistry& r, std::string_view text) {
  auto name = kvq::core::parse_composed_identifier(text);
  if (!name) return std::unexpected(name.error().to_string());
  auto field = r.parse(*name);
  if (!field) return std::unexpected(field.error().to_string());
  return *field;
}

TEST(ConfigProtocolFields, EveryStoredMetricRoundTrips) {
  const SimulatorRegistry r = registry();
  const std::vector<std::string> names = every_builtin_name();
  // The sum is 47 names. Without this check an empty or shortened list would let the loop below
  // pass having tested little; adding or removing a stored metric means changing the count.
  ASSERT_EQ(names.size(), 8u + 15u + 12u + 12u);
  for (const std::string& text : names) {
    auto field = parse(r, text);
    ASSERT_TRUE(field) << text << ": " << field.error();
    // A failed rendering becomes "!", which equals none of the names, so it shows up as a mismatch
    // before the next line dereferences the result.
    EXPECT_EQ(r.field_name(*field).value_or("!"), text);
    auto again = parse(r, *r.field_name(*field));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *field) << text;
    // Equal fields must hash alike, or lookups in hashed containers would miss them.
    EXPECT_EQ(again->hash(), field->hash()) << text;
    // The writer is told which record form to use but the reader is not, so from_json has to
    // accept both the map and the array layout.
    for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
      auto json = ks::to_json(*field, ks::JsonStyle::Compact, ks::WriteContext{form});
      auto back = ks::from_json<SimulationField>(*json);
      ASSERT_TRUE(back) << *json << ": " << back.error().text();
      EXPECT_EQ(*back, *field) << *json;
    }
    auto unpacked = simulation_field_from_msgpack(*simulation_field_to_msgpack(*field));
    ASSERT_TRUE(unpacked) << text << ": " << unpacked.error().text();
    EXPECT_EQ(*unpacked, *field) << text;
  }
}

TEST(ConfigProtocolFields, TheTokenIsCheckedAgainstTheProtocolsOwnTokens) {
  const SimulatorRegistry r = registry();
  // DAI is a token of compound_v2 but not of pool, so the same option that fails here succeeds for
  // total_cash below.
  EXPECT_EQ(parse(r, R"(pool.total_volume:{"DAI"})").error(), "Error parsing field: Symbol DAI is not allowed here");
  EXPECT_EQ(parse(r, R"(pool.total_volume)").error(),
            "Error parsing field: Missing named positional parameter token(0)");
  EXPECT_EQ(parse(r, R"(agent1.pool.dex_spot)").error(), "Error parsing field: Invalid field dex_spot");
  auto dai = parse(r, R"(compound_v2.total_cash:{"DAI"})");
  ASSERT_TRUE(dai);
  // A token given by position is rendered by name, so both spellings share one canonical text.
  EXPECT_EQ(*r.field_name(*dai), R"(compound_v2.total_cash:{token="DAI"})");
  EXPECT_EQ(*parse(r, R"(pool.total_fees:{"WETH"})"), *parse(r, R"(pool.total_fees:{token=WETH})"));
  // The agent's total_fees may go without a token, and then renders without braces; the protocol's
  // total_volume above requires one.
  EXPECT_EQ(*r.field_name(*parse(r, "agent1.pool.total_fees")), "agent1.pool.total_fees");
}

// Flattens a resolved field to protocol, scope and debug text, or to "!" and the error. The word
// agents stands for the leading "*.", protocol for its absence.
std::string resolved(const SimulatorRegistry& r, std::string_view text) {
  auto field = read_aggregation_field(text, r);
  if (!field) return "!" + field.error().to_string();
  return std::string(field->protocol.as_str()) + (field->all_agents ? " agents " : " protocol ") +
         field->field->debug_text();
}

TEST(AggregationField, ResolvesAgainstTheRegistry) {
  const SimulatorRegistry r = registry();
  const std::string form = "(*.)?<protocol>.<metric>(:{<options>})?";
  // The two total_fees rows differ in index, 5 against 4, because protocol and agent metrics are
  // numbered in separate parsers. USDC is TokenId(1) as the second token of pool. In "*.pool" the
  // star is read as the protocol and pool as the metric, hence the unknown protocol. A name of the
  // wrong shape is quoted back in canonical form, so x=1 returns as x="1".
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"pool.total_fees", "pool protocol ConfigField { index: 5, options: [None] }"},
      {"*.pool.total_fees", "pool agents ConfigField { index: 4, options: [None] }"},
      {R"(pool.total_fees:{"USDC"})", "pool protocol ConfigField { index: 5, options: [TokenId(1)] }"},
      {R"(pool.total_fees:{"DAI"})", "!Symbol DAI is not allowed here"},
      {"agent1.pool.total_fees", "!agent1.pool.total_fees is not a valid aggregation field: should be " + form},
      {"total_fees", "!total_fees is not a valid aggregation field: should be " + form},
      {R"(a.b.c.d:{x=1})", R"(!a.b.c.d:{x="1"} is not a valid aggregation field: should be )" + form},
      {"*.pool", "!Unknown protocol *"},
      {"nope.total_fees", "!Unknown protocol nope"},
      {"pool.nope", "!Invalid field nope"},
      {"pool..fees", "!pool..fees is not a valid aggregation field, should be " + form +
                         ": Syntax Error: error at 1:5: expected one of \":{\", EOF, metric options"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(resolved(r, text), expected) << text;
}

TEST(AggregationField, MappingsAndLists) {
  const SimulatorRegistry r = registry();
  auto mapping = read_aggregation_field_mapping("*.pool.net_position -> *.compound_v2.net_position", r);
  ASSERT_TRUE(mapping) << mapping.error().to_string();
  EXPECT_TRUE(mapping->from.all_agents);
  EXPECT_EQ(mapping->from.protocol.as_str(), "pool");
  EXPECT_EQ(mapping->to.protocol.as_str(), "compound_v2");
  // The spaces around the arrow are optional, and the two sides may name different metrics.
  EXPECT_TRUE(read_aggregation_field_mapping("pool.liquidity->pool.current_tick", r));

  // The left side is resolved first: with two unknown protocols, nope is reported and other is
  // not. A split arrow is a syntax error at column 16, where the dash stands.
  const std::vector<std::pair<std::string_view, std::string>> refusals = {
      {"pool.liquidity -> nope.liquidity", "Unknown protocol nope"},
      {"nope.liquidity -> other.liquidity", "Unknown protocol nope"},
      {"pool.liquidity - > pool.liquidity",
       "pool.liquidity - > pool.liquidity is not a valid aggregation field mapping, should be "
       "(*.)?<protocol>.<metric>(:{<options>})? -> (*.)?<protocol>.<metric>(:{<options>})?: Syntax Error: error at "
       "1:16: expected \"->\""},
  };
  for (const auto& [text, error] : refusals) {
    auto refused = read_aggregation_field_mapping(text, r);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().to_string(), error);
  }

  // One bad entry refuses the whole list, and the first one in list order gives the error:
  // pool.nope comes before nope.x.
  const std::vector<std::string> owned = {"pool.liquidity", "pool.nope", "nope.x"};
  auto fields = read_aggregation_fields(std::span(owned), r);
  ASSERT_FALSE(fields);
  EXPECT_EQ(fields.error().to_string(), "Invalid field nope");
  const std::vector<std::string_view> borrowed = {"pool.liquidity", "*.pool.liquidity"};
  auto both = read_aggregation_fields(std::span(borrowed), r);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
  // The same metric name gives different fields for the protocol and for its agents.
  EXPECT_FALSE((*both)[0].field == (*both)[1].field);
  const std::vector<std::string_view> mappings = {"pool.liquidity -> pool.liquidity", "x"};
  EXPECT_FALSE(read_aggregation_field_mappings(std::span(mappings), r));
}

}  // namespace
