/*
 * Checks how a protocol configuration is loaded from YAML and JSON, and how bad ones are refused.
 * Loading has two stages: the document is first read into its structure, where missing fields,
 * wrong types and unknown variants are caught, and the result is then checked for repeated metric
 * symbols and parameter names. Errors of the first stage carry a line and column in JSON, those of
 * the second do not. Records may be written as maps or, in JSON, as positional lists, and both
 * must lead to the same defaults.
 */
#include <gtest/gtest.h>

#include "kvq/fields/protocol_parser_config.hpp"

namespace {

using kvq::fields::ConfigFieldComponentType;
using kvq::fields::ConfigFieldParameterType;
using kvq::fields::ProtocolParserConfig;

// Both texts describe the same configuration, so one set of checks serves for both. The version
// member is in neither set of expectations; the documents must load with it present.
TEST(ProtocolParserConfig, ReadsAFullDocumentFromYamlAndJson) {
  const std::string_view yaml = R"(name: Lending
singleton: lending_v1
components: [Whitelist<Token>]
protocol_metrics:
  - name: Borrow rate
    doc: null
    symbol: borrow_rate
    version: 3
    parameters:
      - {name: token, type: Option<Token>, optional_name: true}
      - {name: pair, type: TokenPair}
agent_metrics:
  - symbol: borrow_rate
)";
  // The blank after the last brace is deliberate input: white space may follow the document, while
  // other characters are refused as trailing.
  const std::string_view json = R"({"name": "Lending", "singleton": "lending_v1", "components": ["Whitelist<Token>"],
    "protocol_metrics": [{"name": "Borrow rate", "doc": null, "symbol": "borrow_rate", "version": 3,
      "parameters": [{"name": "token", "type": "Option<Token>", "optional_name": true},
                     {"name": "pair", "type": "TokenPair"}]}],
    "agent_metrics": [{"symbol": "borrow_rate"}]} )";
  for (auto config : {ProtocolParserConfig::from_yaml(yaml), ProtocolParserConfig::from_json(json)}) {
    ASSERT_TRUE(config) << config.error().text();
    EXPECT_EQ(config->name(), "Lending");
    EXPECT_EQ(config->singleton_name(), "lending_v1");
    EXPECT_EQ(config->components(), std::vector{ConfigFieldComponentType::TokenWhitelist});
    ASSERT_EQ(config->protocol_metrics().size(), 1u);
    const auto& metric = config->protocol_metrics()[0];
    EXPECT_EQ(metric.name, "Borrow rate");
    // An explicit null reads as an absent value.
    EXPECT_FALSE(metric.doc);
    EXPECT_EQ(metric.symbol.as_str(), "borrow_rate");
    ASSERT_EQ(metric.parameters.size(), 2u);
    // "Option<Token>" in the document selects the optional type. This is separate from
    // optional_name, a flag of its own that is false when left out, as for "pair" below.
    EXPECT_EQ(metric.parameters[0].type, ConfigFieldParameterType::OptionalToken);
    EXPECT_TRUE(metric.parameters[0].optional_name);
    EXPECT_EQ(metric.parameters[1].name.as_str(), "pair");
    EXPECT_FALSE(metric.parameters[1].optional_name);
    ASSERT_EQ(config->agent_metrics().size(), 1u);
    // A metric needs just its symbol; the parameters default to an empty list and the name to
    // none.
    EXPECT_TRUE(config->agent_metrics()[0].parameters.empty());
    EXPECT_FALSE(config->agent_metrics()[0].name);
  }
}

// Three spellings of the same minimal content: a YAML map, a positional list with one element, and
// a map whose singleton is null. All must give the same defaults.
TEST(ProtocolParserConfig, ANameAloneIsAConfigurationWithNothingInIt) {
  for (auto config : {ProtocolParserConfig::from_yaml("name: Bare\n"), ProtocolParserConfig::from_json(R"(["Bare"])"),
                      ProtocolParserConfig::from_json(R"({"name": "Bare", "singleton": null})")}) {
    ASSERT_TRUE(config) << config.error().text();
    EXPECT_FALSE(config->singleton_name());
    EXPECT_TRUE(config->components().empty());
    EXPECT_TRUE(config->protocol_metrics().empty());
    EXPECT_TRUE(config->agent_metrics().empty());
  }
}

TEST(ProtocolParserConfig, ThePositionalFormLeavesOutTrailingDefaultsOnly) {
  // The elements are the name, singleton, components and protocol metrics; the agent metrics at
  // the end are left out. Inside a metric the symbol comes third, so the two values before it must
  // be written as null to hold their places. The parameter ["o", "String"] leaves out its last
  // element, optional_name.
  auto config = ProtocolParserConfig::from_json(
      R"(["P", "0x00000000000000000000000000000000000000aB", [], [[null, null, "m", [["o", "String"]]]]])");
  ASSERT_TRUE(config) << config.error().text();
  // The address comes back with its letters in the case they were written, here the final "aB".
  EXPECT_EQ(config->singleton_name(), "0x00000000000000000000000000000000000000aB");
  ASSERT_TRUE(config->singleton()->is_address());
  EXPECT_EQ(config->protocol_metrics()[0].parameters[0].type, ConfigFieldParameterType::String);
}

// Symbols must be unique within one list, compared with their case. So total_fees and Total_Fees
// can stand side by side, and the agent list may use total_fees again.
TEST(ProtocolParserConfig, SymbolsMayRepeatAcrossTheTwoListsAndDifferByCase) {
  auto config = ProtocolParserConfig::from_yaml(R"(name: P
protocol_metrics: [{symbol: total_fees}, {symbol: Total_Fees}]
agent_metrics: [{symbol: total_fees}]
)");
  ASSERT_TRUE(config) << config.error().text();
}

// Each refusal with its exact message; reading errors of JSON carry their place.
TEST(ProtocolParserConfig, Refusals) {
  // Every type text the reader offers, in the order the message lists them. "OptionalToken" is
  // refused because documents use the bracketed text and not the type's name.
  const std::string types =
      "one of `Token`, `Option<Token>`, `TokenPair`, `Option<TokenPair>`, `Identifier`, `Option<Identifier>`, "
      "`IdentifierOrAddress`, `Option<IdentifierOrAddress>`, `Address`, `Option<Address>`, `String`, "
      "`Option<String>`";
  // Columns show when a fault is noticed. The repeated "name" is reported at column 20, the
  // closing quote of the second key, before its value is read. In the last case the document ends
  // at column 13, the blank is skipped and the x at column 15 is refused. A list that is too short
  // is reported with the length it has: [null, null] stops before the required symbol, so the
  // length is 2. When both metric lists hold duplicates, the protocol metrics are reported first,
  // hence `a` and not `b`.
  const std::vector<std::pair<std::string_view, std::string>> json_cases = {
      {R"({})", "missing field `name` at line 1 column 2"},
      {R"({"name": "P", "protocol_metrics": [{"doc": "d"}]})", "missing field `symbol` at line 1 column 47"},
      {R"({"name": "P", "agent_metrics": [{"symbol": "s", "parameters": [{"name": "t"}]}]})",
       "missing field `type` at line 1 column 76"},
      {R"({"name": "P", "agent_metrics": [{"symbol": "s", "parameters": [{"type": "Token"}]}]})",
       "missing field `name` at line 1 column 80"},
      {R"({"name": "P", "name": "Q"})", "duplicate field `name` at line 1 column 20"},
      {R"({"name": "P", "protocol_metrics": [{"symbol": "s", "parameters": [{"name": "t", "type": "OptionalToken"}]}]})",
       "unknown variant `OptionalToken`, expected " + types + " at line 1 column 103"},
      {R"({"name": "P", "components": ["Whitelist<Address>"]})",
       "unknown variant `Whitelist<Address>`, expected `Whitelist<Token>` at line 1 column 49"},
      {R"([])", "invalid length 0, expected struct ProtocolParserConfigUnchecked with 5 elements at line 1 column 2"},
      {R"(["P", null, [], [[null, null]]])",
       "invalid length 2, expected struct ProtocolParserFieldConfig with 4 elements at line 1 column 29"},
      {R"(["P", null, [], [[null, null, "s", [["t"]]]]])",
       "invalid length 1, expected struct ProtocolParserFieldParameterConfig with 3 elements at line 1 column 41"},
      {R"({"name": "P", "protocol_metrics": [{"symbol": "s"}, {"symbol": "s"}]})",
       "Encounter metric symbol `s` multiple times, should be unique"},
      {R"({"name": "P", "protocol_metrics": [{"symbol": "a"}, {"symbol": "a"}], "agent_metrics": [{"symbol": "b"}, {"symbol": "b"}]})",
       "Encounter metric symbol `a` multiple times, should be unique"},
      {R"({"name": "P", "agent_metrics": [{"symbol": "s", "parameters": [{"name": "t", "type": "Token"}, {"name": "t", "type": "String"}]}]})",
       "Encounter parameter name `t` multiple times in metric `s`, should be unique"},
      {R"({"name": "P", "protocol_metrics": 3})", "invalid type: integer `3`, expected a sequence at line 1 column 35"},
      {R"({"name": "P"} x)", "trailing characters at line 1 column 15"},
  };
  for (const auto& [json, error] : json_cases) {
    auto config = ProtocolParserConfig::from_json(json);
    ASSERT_FALSE(config) << json;
    EXPECT_EQ(config.error().text(), error) << json;
  }
}

// The value types' own validation errors, whatever the format.
TEST(ProtocolParserConfig, InvalidNamesFailWithTheirOwnErrors) {
  // A singleton starting with 0x is judged as an address, so 0x12 gets the address error and not
  // the identifier pattern that my-protocol gets. An empty YAML text, or one with nothing but a
  // comment, counts as a map without members and so lacks its name.
  const std::vector<std::pair<std::string_view, std::string_view>> yaml_cases = {
      {"name: P\nprotocol_metrics: [{symbol: total-fees}]\n", "^[a-zA-Z_][a-zA-Z0-9_]*$"},
      {"name: P\nagent_metrics: [{symbol: s, parameters: [{name: 1t, type: Token}]}]\n", "^[a-zA-Z_][a-zA-Z0-9_]*$"},
      {"name: P\nsingleton: 0x12\n", "The address 0x12 should be a valid crypto address"},
      {"name: P\nsingleton: my-protocol\n", "^[a-zA-Z_][a-zA-Z0-9_]*$"},
      {"name: P\nprotocol_metrics: [{symbol: s, parameters: [{name: t, type: Token}, {name: t, type: String}]}]\n",
       "Encounter parameter name `t` multiple times in metric `s`, should be unique"},
      {"", "missing field `name`"},
      {"# nothing but a comment\n", "missing field `name`"},
  };
  for (const auto& [yaml, part] : yaml_cases) {
    auto config = ProtocolParserConfig::from_yaml(yaml);
    ASSERT_FALSE(config) << yaml;
    // Only the telling part of each message is searched for, so text around it does not matter
    // here.
    EXPECT_NE(config.error().text().find(part), std::string::npos) << config.error().text();
  }
}

// Each type has two spellings: the text used in documents, with angle brackets, and a plain name.
// Mixing them up would produce documents the reader refuses.
TEST(ProtocolParserConfig, ParameterTypesHaveTheirDocumentTextsAndNames) {
  EXPECT_EQ(kvq::fields::parameter_type_text(ConfigFieldParameterType::OptionalIdentifierOrAddress),
            "Option<IdentifierOrAddress>");
  EXPECT_EQ(kvq::fields::parameter_type_name(ConfigFieldParameterType::OptionalIdentifierOrAddress),
            "OptionalIdentifierOrAddress");
  // Whether a parameter may be left out follows from its type alone; the function is not given
  // optional_name.
  EXPECT_FALSE(kvq::fields::may_be_left_out(ConfigFieldParameterType::String));
  EXPECT_TRUE(kvq::fields::may_be_left_out(ConfigFieldParameterType::OptionalString));
}

}  // namespace
