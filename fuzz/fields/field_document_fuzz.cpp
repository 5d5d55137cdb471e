// Any bytes as a field document, read as JSON and as MessagePack, and as a field
// parser's JSON document: no crash; whatever reads writes back, in every record
// shape, to an equal value; a field of the registry's own agents that it can
// name renders to a text that parses back to an equal field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "kvq/fields/builtin_parser_configs.hpp"
#include "kvq/fields/config_field_parser.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/serial/io.hpp"

using namespace kvq::fields;
namespace ks = kvq::serial;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The reserved scopes with three tokens, one agent and one pool described by the
// stored Uniswap v3 metric-name document.
const SimulatorRegistry& registry() {
  static const SimulatorRegistry built = [] {
    SimulatorRegistry r = registry_with_reserved_scopes();
    const std::string_view tokens[] = {"WETH", "USDC", "DAI"};
    check(extend_whitelists(r, tokens).has_value());
    check(r.add_agent("alice").has_value());
    auto config = uniswap_v3_parser_config();
    check(config.has_value());
    const ks::Value pair[] = {ks::Value::array({ks::Value::text("WETH"), ks::Value::text("USDC")})};
    auto parsers = ConfigFieldParser::from_config(*config, pair);
    check(parsers.has_value());
    check(r.add_protocol("pool", std::make_unique<ConfigFieldParser>(std::move(parsers->first)),
                         std::make_unique<ConfigFieldParser>(std::move(parsers->second)))
              .has_value());
    return r;
  }();
  return built;
}

void check_field(const SimulationField& field) {
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto json = ks::to_json(field, ks::JsonStyle::Compact, ks::WriteContext{form});
    check(json.has_value());
    auto again = ks::from_json<SimulationField>(*json);
    check(again.has_value() && *again == field && again->hash() == field.hash());
  }
  auto packed = simulation_field_to_msgpack(field);
  check(packed.has_value());
  auto unpacked = simulation_field_from_msgpack(*packed);
  check(unpacked.has_value() && *unpacked == field);

  // Only a field of this registry's agents can parse back: naming renders any agent.
  const auto* agent = std::get_if<AgentProtocolField>(&field.value());
  if (agent != nullptr && !registry().has_agent(agent->agent.as_str())) return;
  auto text = registry().field_name(field);
  if (!text) return;
  auto name = kvq::core::parse_composed_identifier(*text);
  check(name.has_value());
  auto parsed = registry().parse(*name);
  check(parsed.has_value() && *parsed == field);
}

void check_parser(const FieldParser& parser) {
  const std::unique_ptr<FieldParser> boxed = parser.clone();
  auto json = ks::to_json(boxed);
  check(json.has_value());
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto packed = ks::to_msgpack(boxed, form);
    check(packed.has_value());
    auto again = ks::from_msgpack<std::unique_ptr<FieldParser>>(*packed);
    check(again.has_value() && ks::to_json(*again) == json);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto field = ks::from_json<SimulationField>(bytes)) check_field(*field);
  if (auto field = simulation_field_from_msgpack(bytes)) check_field(*field);
  if (auto parser = deserialize_field_parser(bytes)) check_parser(**parser);
  return 0;
}
