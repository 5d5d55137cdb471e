/*
 * Carries a failure of the spot code as a value: a kind to branch on and two finished texts, the
 * message and a debug form. Outside code gets a new error from the named factories, since the
 * constructor that takes the parts is private. to_simulator_error converts the value where a
 * caller must return the engine's error type.
 */
#pragma once
// The spot oracle's own failures. Each prints a fixed message with its payload;
// the engine carries them as its `Spot` error ("Spot error: {}").
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kvq/core/eth_address.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "kvq/spot/pair_key.hpp"

namespace kvq::spot {

class SpotOracleError {
 public:
  enum class Kind : std::uint8_t {
    MissingMandatoryToken,
    MissingAsset,
    MissingTokenSymbol,
    DuplicateProcesses,
    BadGraph,
    DecodeTokenError,
    MissingEndTimestamp,
    ProcessMisConfigured,
    SpotOracleMisConfigured,
    NoDataSourceForThisPair,
    TimestampLengthsNotEqualPathsLength,
    TimestampOutOfBounds,
  };

  static SpotOracleError missing_mandatory_token(const core::TokenSymbol& token);
  static SpotOracleError missing_asset(const core::EthAddr& address);
  static SpotOracleError missing_token_symbol(const core::TokenSymbol& token);
  static SpotOracleError duplicate_processes(std::span<const PairKey> pairs);
  static SpotOracleError bad_graph();
  static SpotOracleError decode_token_error();
  static SpotOracleError missing_end_timestamp();
  static SpotOracleError process_misconfigured(std::string_view text);
  static SpotOracleError spot_oracle_misconfigured(std::string_view text);
  static SpotOracleError no_data_source(const core::TokenSymbolPair& pair);
  static SpotOracleError no_data_source(const core::TokenSymbol& base, const core::TokenSymbol& quote);
  // Both arguments are plain sizes, so swapping them would compile; the order is timestamps first,
  // then path.
  static SpotOracleError timestamp_lengths(std::size_t timestamps, std::size_t path);
  static SpotOracleError timestamp_out_of_bounds();

  Kind kind() const noexcept { return kind_; }
  // The message, payload included.
  const std::string& to_string() const noexcept { return text_; }
  // "BadGraph", "NoDataSourceForThisPair(A/B)", "MissingTokenSymbol(TokenSymbol(\"A\"))" …
  const std::string& debug() const noexcept { return debug_; }

  // The engine's `Spot` error around this one.
  sim::SimulatorError to_simulator_error() const;

  // The debug text takes no part: two errors that differ only there compare equal.
  friend bool operator==(const SpotOracleError& a, const SpotOracleError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  // Private, so that a kind is paired with its two texts only by the factories; the strings are
  // taken by value and moved in.
  SpotOracleError(Kind kind, std::string text, std::string debug)
      : kind_(kind), text_(std::move(text)), debug_(std::move(debug)) {}

  Kind kind_;
  std::string text_;
  std::string debug_;
};

// `TokenSymbol("A")` and `TokenSymbolPair { base: TokenSymbol("A"), quote: TokenSymbol("B") }`.
std::string symbol_debug(const core::TokenSymbol& symbol);
std::string pair_debug(const PairKey& pair);

}  // namespace kvq::spot
