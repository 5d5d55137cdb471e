// The pool factory's simulation entry (UniswapV3Protocol) and back-test entry
// (Pools_for_UniswapV3HistoricalState) schemas.
#include "kvq/config/detail/schema_objects.hpp"
#include "kvq/config/detail/transaction_generation_schema.hpp"
#include "kvq/config/schemas.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/sim/amount.hpp"
#include "kvq/sim/config_eth_addr.hpp"

namespace kvq::config {

using detail::Keys;
using serial::Codec;
using serial::SchemaGenerator;
using serial::Value;

namespace {

// The root's identity, in the same path style as the nested definitions.
constexpr std::string_view kProtocolIdentity = "simulator::config::v1::simulation_env::uniswap_v3::UniswapV3Protocol";

// A definition of its own, requested while the initial balance is being described. The lambda
// ignores its generator because a plain string enum refers to nothing else.
Value balance_unit(SchemaGenerator& g) {
  return g.definition_reference("BalanceUnit", "simulator::config::v1::simulation_env::uniswap_v3::BalanceUnit",
                                [](SchemaGenerator&) {
                                  Value out = Value::object();
                                  out.insert("type", Value::text("string"));
                                  // The spelling is exact: "token0" and "token1" are the only two
                                  // values the schema accepts.
                                  out.insert("enum", Value::array({Value::text("token0"), Value::text("token1")}));
                                  return out;
                                });
}

Value initial_balance(SchemaGenerator& g) {
  return g.definition_reference(
      "UniswapV3InitialBalance", "simulator::config::v1::simulation_env::uniswap_v3::UniswapV3InitialBalance",
      [](SchemaGenerator& inner) {
        // Both keys are required, as an amount means nothing without the token it is counted in. A
        // negative amount is left to validate_custom_pool.
        return detail::object_schema(
            {{"amount", Codec<sim::Amount>::schema(inner),
              "The initial amount of token0 or token1 (depending on the unit value) in the pool.", true},
             {"unit", balance_unit(inner), "Specifies if the amount is specified in token0 or token1 units.", true}},
            Keys::Open);
      });
}

// The state of a pool set up by hand. It is not used alone: pools_reference wraps it as
// Pools_for_UniswapV3CustomState, whose items are Pool_for_UniswapV3CustomState, and there its
// keys are merged with "pool_name".
const detail::PoolState kCustomState{
    "UniswapV3CustomState", "simulator::config::v1::simulation_env::uniswap_v3::UniswapV3CustomState",
    [](SchemaGenerator& g) {
      // Generated once and used for both symbols, so the two properties cannot drift apart.
      const Value symbol = Codec<core::TokenSymbol>::schema(g);
      // Left open since "pool_name" stands on the same object in the document and is not one of
      // these properties.
      return detail::object_schema(
          {{"fee_tier", Codec<sim::Amount>::schema(g), "The fee tier of the pool.", true},
           {"initial_balance", initial_balance(g), "Parameters to define the initial balance in the pool.", true},
           {"symbol_token0", symbol, "The symbol of the first token in the selected pool.", true},
           {"symbol_token1", symbol, "The symbol of the second token in the selected pool.", true}},
          Keys::Open);
    }};

// Used in two places: below historical_state in a simulation entry, and as the item state of the
// back-test root. A change to it therefore affects both kinds of entry.
const detail::PoolState kHistoricalState{
    "UniswapV3HistoricalState", "simulator::config::v1::simulation_env::uniswap_v3::UniswapV3HistoricalState",
    [](SchemaGenerator& g) {
      return detail::object_schema(
          {{"address", Codec<sim::ConfigEthAddr>::schema(g),
            "The address of the real-world pool used to fetch the initial state of the simulated pool.", true}},
          Keys::Open);
    }};

// Here the state is a map of parameter sets rather than an object with fixed keys, but it passes
// through the same pool wrapping as the other two.
const detail::PoolState kTransactionGeneration{"TransactionGeneration", detail::kTransactionGenerationIdentity,
                                               detail::transaction_generation_in_place};

Value initial_state(SchemaGenerator& g) {
  return g.definition_reference(
      "Uniswapv3InitialState", "simulator::config::v1::simulation_env::uniswap_v3::Uniswapv3InitialState",
      [](SchemaGenerator& inner) {
        // Neither key is required and nothing excludes having both, so an empty object matches, as
        // does one holding custom and historical pools together. validate_uniswap_v3_protocol
        // follows suit and checks whichever lists are present. Unlike the pool states this object
        // is closed, so a misspelt key is refused instead of being ignored.
        return detail::object_schema(
            {{"custom_state", SchemaGenerator::optional(detail::pools_reference(inner, kCustomState)),
              "Custom state is a type of simulation starting state, where the user has the freedom to set all "
              "parameters of the initial state of the underlying market and token balances."},
             {"historical_state", SchemaGenerator::optional(detail::pools_reference(inner, kHistoricalState)),
              "The historical state is a type of simulation start state. The simulation is initialized using a "
              "snapshot of the market at the given starting timestamp or block number."}},
            Keys::Closed);
      });
}

Value protocol(SchemaGenerator& g) {
  // "initial_state" must be there even if it is empty, while the generation parameters can be left
  // out.
  return detail::object_schema(
      {{"initial_state", initial_state(g),
        "The initial state of the protocol refers to the state of the protocol at the start of the simulation. This "
        "includes market parameters and initial balances of the underlying tokens.",
        true},
       {"random_generation_params", SchemaGenerator::optional(detail::pools_reference(g, kTransactionGeneration)),
        "Random generator parameters are needed to generate random transactions of simulated users across the "
        "simulated protocols."}},
      Keys::Closed);
}

}  // namespace

// `protocol` is passed as the description function, so the entry's own object becomes the root and
// its parts are requested from the generator while it runs.
Value uniswap_v3_simulation_schema() { return SchemaGenerator::root("UniswapV3Protocol", kProtocolIdentity, protocol); }

// The root is the pool list itself, so it is described in place rather than referred to.
Value uniswap_v3_backtest_schema() {
  // Title and identity are spelled out to equal what pools_reference would build from
  // kHistoricalState: "Pools_for_" plus the schema name, and the environment path plus
  // "Pools_for_" plus the full state identity. If the state is renamed, these literals have to
  // follow.
  return SchemaGenerator::root("Pools_for_UniswapV3HistoricalState",
                               "simulator::config::v1::simulation_env::Pools_for_"
                               "simulator::config::v1::simulation_env::uniswap_v3::UniswapV3HistoricalState",
                               [](SchemaGenerator& g) { return detail::pools_in_place(g, kHistoricalState); });
}

}  // namespace kvq::config
