// Checking a pool-action payload against its schema: the schema compiled once and
// held, as the pool does, against what compiling it for every payload would cost.
#include <benchmark/benchmark.h>

#include "kvq/serial/json.hpp"
#include "kvq/serial/json_schema_validator.hpp"

namespace ks = kvq::serial;

namespace {

// Shaped like the payload schema: raw or user-level actions, one variant per
// action, amounts as integers or texts, addresses and prices by pattern.
constexpr std::string_view payload_schema = R"({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "title": "UserOrRaw_for_RawAction_and_UserAction",
  "anyOf": [{"$ref": "#/definitions/RawAction"}, {"$ref": "#/definitions/UserAction"}],
  "definitions": {
    "RawAction": {"oneOf": [
      {"type": "object", "required": ["Mint"], "additionalProperties": false, "properties": {"Mint": {
        "type": "object", "required": ["amount", "tick_lower", "tick_upper"],
        "properties": {"amount": {"$ref": "#/definitions/SimUint128"}, "tick_lower": {"$ref": "#/definitions/SimInt24"},
                       "tick_upper": {"$ref": "#/definitions/SimInt24"},
                       "from": {"anyOf": [{"$ref": "#/definitions/EthAddr"}, {"type": "null"}]}}}}},
      {"type": "object", "required": ["Burn"], "additionalProperties": false, "properties": {"Burn": {
        "type": "object", "required": ["amount", "tick_lower", "tick_upper"],
        "properties": {"amount": {"$ref": "#/definitions/SimUint128"}, "tick_lower": {"$ref": "#/definitions/SimInt24"},
                       "tick_upper": {"$ref": "#/definitions/SimInt24"}}}}},
      {"type": "object", "required": ["Swap"], "additionalProperties": false, "properties": {"Swap": {
        "type": "object", "required": ["amount_specified", "zero_for_one"],
        "properties": {"amount_specified": {"$ref": "#/definitions/SimUint128"}, "zero_for_one": {"type": "boolean"},
                       "sqrt_price_limit": {"anyOf": [{"$ref": "#/definitions/SimUint128"}, {"type": "null"}]}}}}}
    ]},
    "UserAction": {"oneOf": [
      {"type": "object", "required": ["mint"], "additionalProperties": false, "properties": {"mint": {
        "type": "object", "required": ["amount", "price_lower", "price_upper"],
        "properties": {"amount": {"$ref": "#/definitions/Amount"}, "price_lower": {"type": "number", "format": "double"},
                       "price_upper": {"type": "number", "format": "double"}}}}},
      {"type": "object", "required": ["swap"], "additionalProperties": false, "properties": {"swap": {
        "type": "object", "required": ["amount", "token_in"],
        "properties": {"amount": {"$ref": "#/definitions/Amount"}, "token_in": {"type": "string"}}}}}
    ]},
    "SimUint128": {"anyOf": [{"type": "integer", "format": "uint128", "minimum": 0.0},
                             {"type": "string", "pattern": "^(0[xX][0-9a-fA-F_]+|[0-9][0-9_]*((e|E)[0-9][0-9_]*)?)$"}]},
    "SimInt24": {"type": "integer", "format": "int32", "minimum": -8388608, "maximum": 8388607},
    "EthAddr": {"type": "string", "pattern": "^0x[0-9a-fA-F]{40}$"},
    "Amount": {"anyOf": [{"type": "number"}, {"type": "string", "pattern": "^[0-9][0-9_]*(\\.[0-9_]*)?((e|E)[0-9]+)?$"}]}
  }
})";

constexpr std::string_view raw_mint = R"({"Mint":{"amount":"1_000_000e6","tick_lower":-887220,"tick_upper":887220,)"
                                      R"("from":"0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2"}})";
constexpr std::string_view user_swap = R"({"swap":{"amount":"1000.5","token_in":"USDC"}})";
constexpr std::string_view bad_mint = R"({"Mint":{"amount":-1,"tick_lower":"low","from":"0x12"}})";

ks::Value parsed(std::string_view text) { return *ks::read_json(text); }

void BM_ValidateWithHeldSchema(benchmark::State& state, std::string_view doc) {
  const auto schema = *ks::JsonSchema::compile(parsed(payload_schema));
  const ks::Value value = parsed(doc);
  for (auto _ : state) {
    auto result = schema.validate(value);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK_CAPTURE(BM_ValidateWithHeldSchema, raw_mint, raw_mint);
BENCHMARK_CAPTURE(BM_ValidateWithHeldSchema, user_swap, user_swap);
BENCHMARK_CAPTURE(BM_ValidateWithHeldSchema, refused_mint, bad_mint);

// A refused payload with its report text.
void BM_ReportOfRefusedPayload(benchmark::State& state) {
  const auto schema = *ks::JsonSchema::compile(parsed(payload_schema));
  const ks::Value value = parsed(bad_mint);
  for (auto _ : state) {
    auto text = ks::validation_report(*schema.validate(value));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ReportOfRefusedPayload);

// What every payload would pay if the schema were compiled for each check.
void BM_ValidateCompilingEachTime(benchmark::State& state) {
  const ks::Value schema = parsed(payload_schema);
  const ks::Value value = parsed(raw_mint);
  for (auto _ : state) {
    auto result = ks::JsonSchema::compile(schema)->validate(value);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ValidateCompilingEachTime);

}  // namespace
