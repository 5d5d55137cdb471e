/*
 * Makes the spot oracle's errors, each from a kind, a message for people and a debug text that
 * starts with the kind's name. The factories fill these three in that order, with `symbol_debug`
 * and `pair_debug` giving tokens and pairs one debug form throughout. `to_simulator_error` then
 * carries the two texts into the simulator's general error type.
 */
#include "kvq/spot/spot_oracle_error.hpp"

#include <fmt/format.h>

#include "kvq/core/debug_text.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"

namespace kvq::spot {

std::string symbol_debug(const core::TokenSymbol& symbol) {
  return "TokenSymbol(" + core::debug_quote(symbol.as_str()) + ")";
}

// Nests the debug form of each symbol, so quoting is left to `symbol_debug`.
std::string pair_debug(const PairKey& pair) {
  return "TokenSymbolPair { base: " + symbol_debug(pair.base) + ", quote: " + symbol_debug(pair.quote) + " }";
}

// The message shows the plain token, while the debug text wraps and quotes it.
SpotOracleError SpotOracleError::missing_mandatory_token(const core::TokenSymbol& token) {
  return {Kind::MissingMandatoryToken, fmt::format("Missing mandatory token {}", token),
          "MissingMandatoryToken(" + symbol_debug(token) + ")"};
}

// Shares its message prefix with `missing_token_symbol`; the kind and the debug name tell the two
// apart.
SpotOracleError SpotOracleError::missing_asset(const core::EthAddr& address) {
  const std::string asset = market_data::asset_text(market_data::Asset{address});
  return {Kind::MissingAsset, "Pool info missing token symbol: " + asset, "MissingAsset(" + asset + ")"};
}

SpotOracleError SpotOracleError::missing_token_symbol(const core::TokenSymbol& token) {
  const std::string debug = symbol_debug(token);
  return {Kind::MissingTokenSymbol, "Pool info missing token symbol: " + debug, "MissingTokenSymbol(" + debug + ")"};
}

// Pairs are listed in the order given, with a comma between neighbours only: none for a single
// pair, and "[]" for an empty span.
SpotOracleError SpotOracleError::duplicate_processes(std::span<const PairKey> pairs) {
  std::string list = "[";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i != 0) list += ", ";
    list += pair_debug(pairs[i]);
  }
  list += "]";
  return {Kind::DuplicateProcesses, "Duplicate processes: " + list, "DuplicateProcesses(" + list + ")"};
}

SpotOracleError SpotOracleError::bad_graph() {
  return {Kind::BadGraph, "Spot Oracle pairs do not form a single acyclic graph", "BadGraph"};
}

SpotOracleError SpotOracleError::decode_token_error() {
  return {Kind::DecodeTokenError, "failed to convert &str into the expected type", "DecodeTokenError"};
}

SpotOracleError SpotOracleError::missing_end_timestamp() {
  return {Kind::MissingEndTimestamp, "Missing end timestamp", "MissingEndTimestamp"};
}

// The text goes into the message as it is, but quoted into the debug text.
SpotOracleError SpotOracleError::process_misconfigured(std::string_view text) {
  return {Kind::ProcessMisConfigured, "Process misconfigured " + std::string(text),
          "ProcessMisConfigured(" + core::debug_quote(text) + ")"};
}

SpotOracleError SpotOracleError::spot_oracle_misconfigured(std::string_view text) {
  return {Kind::SpotOracleMisConfigured, "SpotOracle misconfigured " + std::string(text),
          "SpotOracleMisConfigured(" + core::debug_quote(text) + ")"};
}

SpotOracleError SpotOracleError::no_data_source(const core::TokenSymbolPair& pair) {
  return no_data_source(pair.base(), pair.quote());
}

// The pair is named in the order the caller asked for. For base A and quote B both texts end with
// A/B, the debug one in parentheses and without quotes.
SpotOracleError SpotOracleError::no_data_source(const core::TokenSymbol& base, const core::TokenSymbol& quote) {
  const std::string pair = fmt::format("{}/{}", base, quote);
  return {Kind::NoDataSourceForThisPair, "No data source found for pair " + pair,
          "NoDataSourceForThisPair(" + pair + ")"};
}

// The order of the arguments matters, as both are plain counts: (3, 2) reads "Timestamps length
// (3) and path length (2) do not match".
SpotOracleError SpotOracleError::timestamp_lengths(std::size_t timestamps, std::size_t path) {
  return {Kind::TimestampLengthsNotEqualPathsLength,
          fmt::format("Timestamps length ({}) and path length ({}) do not match", timestamps, path),
          fmt::format("TimestampLengthsNotEqualPathsLength({}, {})", timestamps, path)};
}

SpotOracleError SpotOracleError::timestamp_out_of_bounds() {
  return {Kind::TimestampOutOfBounds, "Timestamp out of bounds for interpolation", "TimestampOutOfBounds"};
}

// The kind is not passed on as a value; past this point only the name at the start of the debug
// text tells it.
sim::SimulatorError SpotOracleError::to_simulator_error() const {
  return sim::SimulatorError::spot(sim::ForeignError{{text_}, debug_});
}

}  // namespace kvq::spot
