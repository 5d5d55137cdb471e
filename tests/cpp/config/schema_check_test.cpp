// Configuration values against the factory schemas: the report texts (golden
// cases), the outer texts of the protocol check and of reading after the check,
// and a factory's own schema text with its "$defs".
#include <gtest/gtest.h>

#include <regex>

#include "golden_cases.hpp"
#include "kvq/config/config_file.hpp"
#include "kvq/config/schema_check.hpp"
#include "kvq/config/schemas.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/uniswap_v3/factory/protocol_config.hpp"

namespace ks = kvq::serial;
using kvq::config::check_protocol_config;
using kvq::config::read_root_schema;

namespace {

// Schema reports can name a schema by a random version 4 UUID, which no fixed text could match.
// The pattern asks for the version digit 4 and a variant digit of 8, 9, a or b, so other text
// under the same prefix is left as it is.
std::string masked(const std::string& text) {
  static const std::regex uuid("json-schema://[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_replace(text, uuid, "json-schema://<uuid>");
}

ks::Value json_value(std::string_view text) { return *ks::read_json(text); }

// Makes a golden reader that checks a document against a schema in place of reading a record. The
// schema comes as a function and is obtained anew for each case. The format argument is ignored:
// documents are read as JSON whatever the case header says.
kvq::test::GoldenReaders::mapped_type checked_against(const std::function<kvq::config::ObtainedSchema()>& schema) {
  // `schema` is captured by value because the returned reader outlives the argument, which is a
  // temporary when a lambda is passed in.
  return [schema](const std::string&, std::string_view document) -> std::pair<bool, std::string> {
    auto value = ks::read_json(document);
    // This failure and the next carry words of their own, so a broken fixture is not mistaken for
    // an expected schema report.
    if (!value) return {false, "the document does not parse: " + value.error().text()};
    auto obtained = schema();
    if (!obtained) return {false, "the schema is not there: " + obtained.error().to_string()};
    auto out = ks::validate_json_value(std::move(*value), *obtained);
    if (!out) return {false, masked(out.error().to_string())};
    // Writes the value the check hands back, not the text it was given, so a change made by the
    // check would show in the golden result.
    return {true, *ks::write_json(*out)};
  };
}

// The outcome is returned as it is, error included, so a test can hand a schema that does not read
// to the check. A file that does not exist gives an empty text, which then fails to read as JSON.
kvq::config::ObtainedSchema factory_schema(const std::string& file) {
  return read_root_schema(kvq::test::config_fixture("schemas/" + file));
}

TEST(SchemaCheck, ReportsMatchTheGoldenCases) {
  kvq::test::check_golden_cases(
      "schema_reports.cases",
      {{"CommonConfig", checked_against(kvq::config::common_schema)},
       {"UniswapV3Protocol", checked_against(kvq::config::uniswap_v3_simulation_schema)},
       {"Pools_for_UniswapV3HistoricalState", checked_against(kvq::config::uniswap_v3_backtest_schema)},
       {"ToyFactory", checked_against([] { return factory_schema("toy_factory.schema.json"); })},
       {"ToyBroken", checked_against([] { return factory_schema("toy_broken.schema.json"); })}});
}

constexpr std::string_view kCommon = R"({"timestamp_start": 1, "timestamp_end": 2, "numeraire": "USDC"})";
constexpr std::string_view kEntry = R"({"initial_state": {"historical_state": {"pools": []}}})";

// Turns either outcome into one text to compare. The "passes: " in front keeps a success from
// being taken for an error text.
std::string check_text(std::string_view common, const kvq::config::ObtainedSchema& common_schema,
                       std::string_view entry, const kvq::config::ObtainedSchema& entry_schema) {
  auto out = check_protocol_config("uniswap_v3", json_value(common), common_schema, json_value(entry), entry_schema);
  if (out) return "passes: " + *ks::write_json(out->common) + " " + *ks::write_json(out->entry);
  return masked(out.error().to_string());
}

TEST(SchemaCheck, ProtocolCheckNamesTheFactory) {
  const auto common = kvq::config::common_schema();
  const auto simulation = kvq::config::uniswap_v3_simulation_schema();
  // On success both values come back with their keys in the written order and nothing added.
  EXPECT_EQ(check_text(kCommon, common, kEntry, simulation),
            R"(passes: {"timestamp_start":1,"timestamp_end":2,"numeraire":"USDC"} )"
            R"({"initial_state":{"historical_state":{"pools":[]}}})");
  EXPECT_EQ(check_text(kCommon, common, R"({"initial_state": {}, "foo": 1})", simulation),
            "Protocol provided an invalid config for uniswap_v3: > error properties Property conditions are not met  "
            "Additional property \"foo\" is not allowed\n  detail: Properties {\n    path: \"\",\n    detail: "
            "\"Additional property \\\"foo\\\" is not allowed\",\n}\n");
}

TEST(SchemaCheck, FailingCommonSectionEndsTheCheck) {
  // The entry is wrong too, but only the common section is reported.
  const std::string text = check_text(R"({"numeraire": "USDC"})", kvq::config::common_schema(), "{}",
                                      kvq::config::uniswap_v3_simulation_schema());
  EXPECT_TRUE(text.starts_with("Protocol provided an invalid config for uniswap_v3: > error any_of ")) << text;
  // An empty entry checked against this schema would be reported at `/initial_state`, so the
  // absence of that name shows the entry was not checked.
  EXPECT_EQ(text.find("initial_state"), std::string::npos) << text;
}

TEST(SchemaCheck, SchemaThatCannotBeObtainedFailsTheCheck) {
  // Not an empty schema that would accept anything: the factory's error is the cause.
  const kvq::config::ObtainedSchema missing = std::unexpected(kvq::ErrorChain("ValueError: no schema"));
  // The common section passes here, so the check gets as far as the entry's schema and reports why
  // there is none.
  EXPECT_EQ(check_text(kCommon, kvq::config::common_schema(), kEntry, missing),
            "Protocol provided an invalid config for uniswap_v3: ValueError: no schema");
  EXPECT_EQ(check_text(kCommon, factory_schema("not_there.json"), kEntry, missing),
            "Protocol provided an invalid config for uniswap_v3: EOF while parsing a value at line 1 column 0");
}

TEST(SchemaCheck, ReadingAfterTheCheck) {
  using kvq::uniswap_v3::UniswapV3Protocol;
  const auto schema = kvq::config::uniswap_v3_simulation_schema();
  const auto read = [&](std::string_view entry) {
    // Checks the entry against the schema and only then reads it as the record, so an error comes
    // from one step or the other, never both.
    auto out = kvq::config::read_validated<UniswapV3Protocol>(json_value(entry), schema);
    return out ? std::string("reads") : masked(out.error().to_string());
  };
  EXPECT_EQ(read(kEntry), "reads");
  // A failed check is the report alone.
  EXPECT_TRUE(read("{}").starts_with("> error required This property is required /initial_state \n"));
  // The schema leaves a token symbol's rule to the reader.
  EXPECT_EQ(read(R"({"initial_state": {"custom_state": {"pools": [{"pool_name": "p", "symbol_token0": "USDC/ETH",
                 "symbol_token1": "WETH", "fee_tier": 0.003, "initial_balance": {"amount": 1, "unit": "token0"}}]}}})"),
            "initial_state.custom_state.pools[0].symbol_token0: Invalid JSON after validation: [0]: does not match "
            "pattern /^[^/]+$/\n");
}

TEST(SchemaCheck, FactorySchemaTexts) {
  // `$defs` is read as another spelling of `definitions`, so a schema with both counts as giving
  // one field twice.
  EXPECT_EQ(read_root_schema(R"({"$defs": {}, "definitions": {}})").error().to_string(),
            "duplicate field `definitions`");
  const auto moved = read_root_schema(R"({"$defs": {"A": {"type": "integer"}}, "$ref": "#/$defs/A"})");
  ASSERT_TRUE(moved);
  // The definitions move to `definitions`, but the reference keeps its text and still says
  // `#/$defs/A`.
  EXPECT_EQ(*ks::write_json(*moved), R"({"$ref":"#/$defs/A","definitions":{"A":{"type":"integer"}}})");
  EXPECT_TRUE(ks::validate_json_value(json_value("3"), *moved));
  // Together with the line above, this shows that the unchanged reference still finds its
  // definition: 3 is accepted as an integer and the string "3" is refused. A reference that was
  // ignored would let both through.
  EXPECT_FALSE(ks::validate_json_value(json_value("\"3\""), *moved));
  // A schema may also be a bare boolean; `true` accepts every value.
  EXPECT_TRUE(read_root_schema("true"));
}

// The example document's common section, as a factory receives it, and its pool
// entry pass the factory's schemas.
TEST(SchemaCheck, ExampleDocumentPassesTheFactorySchemas) {
  auto file = kvq::config::ConfigFile::from_json(kvq::test::config_fixture("simulation.json"));
  ASSERT_TRUE(file) << file.error().text();
  // Throws if the example holds the other kind of environment, which fails the test.
  const auto& env = std::get<kvq::config::SimulationEnv>(file->config.simulation_or_backtest_environment);
  // Without this count an empty map would skip the loop, and the test would pass with nothing
  // checked.
  ASSERT_EQ(env.protocols_to_simulate.size(), 1u);
  for (const auto& [id, entry] : env.protocols_to_simulate) {
    // The common section was read into a record and has to be written back to a value first, while
    // the entry is still held as a value and goes in directly.
    auto checked =
        check_protocol_config(id.as_str(), ks::write_value(file->config.common), kvq::config::common_schema(), entry,
                              kvq::config::uniswap_v3_simulation_schema());
    EXPECT_TRUE(checked) << checked.error().to_string();
  }
}

}  // namespace
